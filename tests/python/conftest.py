import os
import pathlib
import re

import pytest

pytest_plugins = ["varnel.testing", "pytester"]

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def code_block(path, heading, language):
    """The first fenced block of that language after the heading, in a Markdown file of ours."""
    text = (SOURCE / path).read_text()
    after = text[text.index(heading) :]
    return re.search(rf"```{language}\n(.*?)```", after, re.S).group(1)


@pytest.fixture
def python_env():
    """The environment a child Python needs to import the built package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.environ.get("VARNEL_PYTHON_DIR"), env.get("PYTHONPATH")]))
    return env
