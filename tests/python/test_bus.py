"""The bus and its devices: opening, descriptors, the simulator's controls, closing."""

import subprocess
import sys

import pytest

import varnel
from suite_helpers import child_env, code_block


def test_readme_example_runs_and_prints_what_it_says():
    example = code_block("README.md", "## Python: test scripts and pytest", "python")
    run = subprocess.run([sys.executable, "-c", example], env=child_env(), capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines == [
        "[<varnel.Device Vexa-0 (sim 0)>, <varnel.Device Vexa-1 (sim 1)>]",
        "Vexa Development Board 1209:0001",
        "b'hello'",
    ]


@pytest.mark.varnel_presets("board,board")
def test_decoded_descriptors_agree_with_the_raw_bytes(sim_bus):
    board = sim_bus.device("Vexa-1")
    found = board.descriptors()
    raw, device = found["raw"], found["device"]
    assert raw["device"] == board.device_descriptor()
    assert device["idVendor"] == int.from_bytes(raw["device"][8:10], "little")
    assert device["idProduct"] == int.from_bytes(raw["device"][10:12], "little")
    (config,) = device["configurations"]
    assert config["wTotalLength"] == len(raw["configuration"])
    endpoints = config["interfaces"][0]["endpoints"]
    pipes = board.pipes()
    assert [p["endpoint"] for p in pipes] == [e["bEndpointAddress"] for e in endpoints]
    assert [p["max_packet"] for p in pipes] == [e["wMaxPacketSize"] for e in endpoints]


def test_plug_unplug_and_back(sim_bus):
    added = sim_bus.plug("board")
    assert added.name == "Vexa-1"
    assert [d.name for d in sim_bus.devices()] == ["Vexa-0", "Vexa-1"]
    held = sim_bus.device("Vexa-0")
    held.device_descriptor()
    sim_bus.unplug("Vexa-0")
    assert [d.name for d in sim_bus.devices()] == ["Vexa-1"]
    with pytest.raises(varnel.DeviceGone) as gone:
        held.device_descriptor()
    assert gone.value.filename == "Vexa-0"
    with pytest.raises(varnel.Error) as missing:
        sim_bus.device("Vexa-0")
    assert missing.value.errno == 2  # ENOENT
    back = sim_bus.plug("Vexa-0")
    assert back.device_descriptor() == added.device_descriptor()


def test_power_cycle_boots_from_the_eeprom_it_was_given(sim_bus):
    board = sim_bus.device(0)
    written = board.program_eeprom(varnel.firmware("tolvane.bix"), serial="0123456789")
    assert written["serial"] == "0123456789"
    assert written["verify"] == "ok"
    assert written["blocks"] >= 1
    sim_bus.power_cycle("Vexa-0")
    device = sim_bus.device("Vexa-0").descriptors()["device"]
    assert (device["idVendor"], device["idProduct"]) == (0x1209, 0x0005)
    assert device["iSerial_text"].endswith("0123456789")


def test_buses_and_devices_close_on_leaving_the_block():
    with varnel.open(presets="board") as bus:
        with bus.device(0) as board:
            board.device_descriptor()
        with pytest.raises(varnel.Error, match="closed"):
            board.device_descriptor()
        kept = bus.device(0)
    with pytest.raises(varnel.Error, match="closed"):
        bus.devices()
    assert "closed" in repr(bus)
    with pytest.raises(varnel.Error):
        kept.device_descriptor()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda bus: varnel.open(presets="no-such-preset"), varnel.Error),
        (lambda bus: bus.device(99), ValueError),
        (lambda bus: bus.device(0).control_in(0x40, 0x51, length=1), ValueError),
        (lambda bus: bus.device(0).bulk_read(99, 64), varnel.Error),
        (lambda bus: bus.device(0).download("/nonexistent/firmware.hex"), varnel.Error),
        (lambda bus: bus.device(0).program_eeprom(b"\x00" * 16), ValueError),
    ],
    ids=["unknown preset", "number past 31", "direction bit", "no such pipe", "missing file", "no boot tag"],
)
def test_refusals(sim_bus, call, error):
    with pytest.raises(error):
        call(sim_bus)


def test_the_simulator_controls_are_refused_on_hardware():
    try:
        bus = varnel.open(backend="usb")
    except varnel.Error as error:
        pytest.skip(f"no usb backend here: {error}")
    with bus, pytest.raises(varnel.Error, match="simulated bus"):
        bus.plug("board")
