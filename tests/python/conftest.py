pytest_plugins = ["varnel.testing"]
