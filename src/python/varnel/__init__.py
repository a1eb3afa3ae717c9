"""Vexa USB devices from Python, through Varnel's driver: simulated boards and real ones.

    import varnel

    with varnel.open(presets="board") as bus:
        board = bus.device("Vexa-0")
        print(board.descriptors()["device"]["idVendor_text"])

varnel.open() gives a Bus: simulated boards ("sim", the default) or real hardware ("usb").
A Bus lists its Devices; a Device sends control, bulk and isochronous transfers, downloads
firmware and programs its boot EEPROM. Failures raise varnel.Error or one of its
subclasses (Timeout, Stall, DeviceGone, Busy), each an OSError with the driver's errno.
While a request waits the GIL is released, so threads can drive several boards at once.

The pytest plugin varnel.testing gives fixtures for simulated boards and real ones.
"""

import os as _os
from pathlib import Path as _Path

from . import _varnel
from ._varnel import Bus, Busy, Device, DeviceGone, Error, Stall, Timeout, open

__all__ = ["open", "firmware", "Bus", "Device", "Error", "Timeout", "Stall", "DeviceGone", "Busy"]

for _name in ("Bus", "Device", "open"):
    getattr(_varnel, _name).__module__ = __name__


def _data_folder():
    """The folder of the shipped firmware: VARNEL_DATA_DIR, the installed tree, or the build tree."""
    here = _Path(__file__).resolve().parent
    candidates = [
        _os.environ.get("VARNEL_DATA_DIR"),
        here.parents[3] / "share" / "varnel",  # <prefix>/lib/python3/dist-packages/varnel
        here.parents[1] / "bin",  # build/python/varnel beside build/bin
    ]
    for folder in candidates:
        if folder and (_Path(folder) / "ExtLoad.bix").is_file():
            return str(folder)
    return str(candidates[1])


_varnel._set_data_folder(_data_folder())


def firmware(name):
    """The path of firmware that comes with Varnel, such as "bulkloop/bulkloop.hex".

    Raises FileNotFoundError when there is no such file.
    """
    path = _Path(_varnel._data_folder()) / name
    if not path.is_file():
        raise FileNotFoundError(f"no firmware {name!r} in {_varnel._data_folder()}")
    return str(path)
