"""Helpers of the package's test files."""

import os
import pathlib
import re

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def code_block(path, heading, language, nth=0):
    """The nth fenced block of that language after the heading, in a Markdown file of ours."""
    text = (SOURCE / path).read_text()
    after = text[text.index(heading) :]
    return re.findall(rf"```{language}\n(.*?)```", after, re.S)[nth]


def child_env():
    """The environment a child Python needs to import the built package."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [os.environ.get("VARNEL_PYTHON_DIR"), env.get("PYTHONPATH")]))
    return env
