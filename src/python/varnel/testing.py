"""pytest fixtures for Vexa boards: simulated ones in CI, a real one on the bench.

Turn the plugin on with ``pytest -p varnel.testing`` or, in the suite's top conftest.py,
``pytest_plugins = ["varnel.testing"]``. Then:

``board``
    The board the suite tests, running the firmware that the ``varnel_firmware`` fixture
    names (override it; None leaves the board as it powers up). A simulated board, or with
    ``--varnel-hardware`` the first Vexa board attached through USB.
``sim_bus``
    A simulated bus; the presets come from ``@pytest.mark.varnel_presets("board,board")``,
    one board when the mark is absent. Closed after the test.
``sim_board``
    The first board of ``sim_bus``, running the ``varnel_firmware`` firmware.
``hardware_bus``
    The real boards (the usb backend). The test is skipped unless ``--varnel-hardware`` is
    given and a Vexa board is attached.

So the same test file runs on simulated boards with no hardware, and on a real board with
``pytest --varnel-hardware``.
"""

import pytest

import varnel


def pytest_addoption(parser):
    group = parser.getgroup("varnel", "Vexa boards")
    group.addoption(
        "--varnel-hardware",
        action="store_true",
        default=False,
        help="test on a real Vexa board attached through USB instead of a simulated one",
    )


def pytest_configure(config):
    config.addinivalue_line("markers", "varnel_presets(presets): the simulated devices of sim_bus")


def load_firmware(device, firmware):
    """Downloads the firmware (a path, or the name of one that comes with Varnel) into the
    device, which follows it when it re-enumerates."""
    if firmware is not None:
        try:
            path = varnel.firmware(str(firmware))
        except FileNotFoundError:
            path = str(firmware)
        device.download(path)
    return device


@pytest.fixture
def varnel_firmware():
    """The firmware the board runs for the test; override it in a module or conftest.py."""
    return None


@pytest.fixture
def sim_bus(request):
    mark = request.node.get_closest_marker("varnel_presets")
    presets = mark.args[0] if mark else "board"
    with varnel.open(backend="sim", presets=presets) as bus:
        yield bus


@pytest.fixture
def sim_board(sim_bus, varnel_firmware):
    devices = sim_bus.devices()
    if not devices:
        pytest.fail("the simulated bus has no device")
    with load_firmware(devices[0], varnel_firmware) as board:
        yield board


@pytest.fixture
def hardware_bus(request):
    if not request.config.getoption("varnel_hardware"):
        pytest.skip("real hardware is used with --varnel-hardware")
    try:
        bus = varnel.open(backend="usb")
    except varnel.Error as error:
        pytest.skip(f"no USB access: {error}")
    with bus:
        if not bus.devices():
            pytest.skip("no Vexa board attached")
        yield bus


@pytest.fixture
def board(request, varnel_firmware):
    if request.config.getoption("varnel_hardware"):
        bus = request.getfixturevalue("hardware_bus")
    else:
        bus = request.getfixturevalue("sim_bus")
    with load_firmware(bus.devices()[0], varnel_firmware) as device:
        yield device
