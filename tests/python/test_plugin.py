"""The pytest plugin, through the guide's loopback test file run by a pytest of its own."""

import subprocess
import sys

from suite_helpers import child_env, code_block


def run_guide_example(tmp_path, *options):
    heading = "## A loopback firmware under test"
    (tmp_path / "conftest.py").write_text(code_block("docs/python.md", heading, "python", 0))
    test_file = tmp_path / "test_loopback.py"
    test_file.write_text(code_block("docs/python.md", heading, "python", 1))
    return subprocess.run(
        [sys.executable, "-m", "pytest", "-v", "-p", "no:cacheprovider", str(test_file), *options],
        cwd=tmp_path,
        env=child_env(),
        capture_output=True,
        text=True,
        timeout=120,
    )


def outcomes(run):
    """Each test's outcome as pytest -v reports it."""
    return {line.split(" ")[0].split("::")[1]: line.split(" ")[1] for line in run.stdout.splitlines() if "::" in line}


def test_the_guide_example_passes_on_a_simulated_board(tmp_path):
    run = run_guide_example(tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr
    found = outcomes(run)
    assert found and set(found.values()) == {"PASSED"}, found


def test_with_the_hardware_option_and_no_board_every_test_is_skipped(tmp_path):
    # Nothing answers on the usb backend here, so no test may run on a simulated board instead.
    run = run_guide_example(tmp_path, "--varnel-hardware", "-rs")
    assert run.returncode == 0, run.stdout + run.stderr
    found = outcomes(run)
    assert found and set(found.values()) == {"SKIPPED"}, found
