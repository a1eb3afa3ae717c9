#!/usr/bin/env python3
"""Cases for scripts/check-layers: include lines and forward declarations it must accept and
refuse, and small trees with one include or declaration that goes up, which it must name by file
and line."""
import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(sys.argv[1])

CASES = [
    # file below src/, include line, accepted
    ("device/Executor.cpp", '#include "platform/Trace.h"', True),
    ("device/Executor.cpp", '#include "device/OpTable.h"', True),
    ("panel/view/Dispatch.cpp", '#include "panel/TolmFrm.h"', True),
    ("firmware_ops/Download.cpp", '#include "panel/view/TolmView.h"', True),
    ("firmware_ops/Download.cpp", '#include "firmware/HexReader.h"', True),
    ("sim/vexa/VexaChip.cpp", '#include "sim/vexa/VexaRegs.h"', True),
    ("sim/mcs51/Mcs51Core.cpp", '#include "Mcs51Core.h"', True),
    ("cli/main.cpp", '#include "app/TolmApp.h"', True),
    ("production/BoardJob.cpp", '#include "jobs/EepromJob.h"', True),
    ("jobs/EepromJob.cpp", '#include "firmware/EepromSerial.h"', True),
    ("jobs/EepromJob.cpp", '#include "production/Ledger.h"', False),
    ("jobs/EepromJob.cpp", '#include "panel/TolmFrm.h"', False),
    ("firmware/HexReader.cpp", '#include "panel/AppContext.h"', False),
    ("firmware/HexReader.cpp", '#include "firmware_ops/Download.h"', False),
    ("panel/TolmFrmData.cpp", '#include "panel/view/TolmView.h"', False),
    ("driver/VexaDriver.cpp", '#include "sim/SimDevice.h"', False),
    ("sim/SimDevice.cpp", '#include "usb/LibusbDevice.h"', False),  # side by side
    ("cli/main.cpp", '#include "gui/shell/MainFrame.h"', False),  # side by side
    ("platform/Trace.cpp", '  #  include "device/OpRequest.h"', False),
    ("app/TolmApp.cpp", '#include "nowhere/Thing.h"', False),
    # Forward declarations, the class looked up where the project's headers define it.
    ("panel/view/Dispatch.h", "class CTolmFrame;", True),  # panel, below panel/view
    ("panel/TolmFrm.h", "class AppContext;", True),  # the same layer
    ("device/Executor.h", "  class ManualResetEvent;", True),  # platform
    ("usb/LibusbDevice.h", "struct libusb_device;", True),  # a library's: no layer
    ("device/OpRequest.h", "class CTolmFrame;", False),  # panel lies above device
    ("sim/SimDevice.h", "class LibusbDevice;", False),  # side by side
    ("driver/VexaDriver.h", "  class   CTolmApp ;", False),
    # the desktop program's rooms
    ("gui/hexedit/HxEdView.cpp", '#include "gui/text/RichOutputView.h"', True),  # shared room
    ("gui/text/OutputEditor.cpp", '#include "gui/shell/GuiIds.h"', True),  # shared room
    ("gui/shell/MainFrameDocs.cpp", '#include "gui/hexedit/HxEdFrm.h"', True),  # the shell uses every room
    ("gui/main.cpp", '#include "gui/devices/UsbDevicesWindow.h"', True),  # entry point
    ("gui/hexedit/HxEdView.cpp", '#include "gui/panel/PanelWindow.h"', False),  # side by side
    ("gui/text/OutputEditor.cpp", '#include "gui/dialogs/OptionsSheet.h"', False),
    ("gui/Stray.cpp", '#include "platform/Trace.h"', False),  # no file directly in gui/ but main.cpp
    ("gui/devices/RTreView.cpp", '#include "gui/nowhere/Thing.h"', False),
]


def verdict(file, line):
    out = subprocess.run([sys.executable, SCRIPT, "--verdict", file, line], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def main():
    failures = 0
    for file, line, accepted in CASES:
        got = verdict(file, line)
        if got.startswith("accept") != accepted:
            print(f"FAIL {file}: {line}: expected {'accept' if accepted else 'refuse'}, got {got}")
            failures += 1

    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp)
        (src / "panel").mkdir()
        (src / "firmware").mkdir()
        (src / "panel" / "Frame.cpp").write_text('#include "firmware/HexReader.h"\n')
        (src / "firmware" / "HexReader.cpp").write_text('// reads HEX files\n#include <cstdio>\n#include "panel/Frame.h"\n')
        run = subprocess.run([sys.executable, SCRIPT, str(src)], capture_output=True, text=True)
        expected = 'src/firmware/HexReader.cpp:3: #include "panel/Frame.h": panel lies above firmware'
        if run.returncode != 1 or run.stdout.strip() != expected:
            print(f"FAIL tree with one include upwards: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
            failures += 1

        # A forward declaration of a class a higher layer defines, beside an include that is fine.
        (src / "panel" / "Frame.h").write_text("class Frame : public Base {\n};\n")
        (src / "firmware" / "Image.h").write_text('#include "firmware/HexReader.h"\nclass Frame;\n')
        run = subprocess.run([sys.executable, SCRIPT, str(src)], capture_output=True, text=True)
        expected = (
            'src/firmware/HexReader.cpp:3: #include "panel/Frame.h": panel lies above firmware\n'
            "src/firmware/Image.h:2: class Frame;: class Frame is defined in panel/Frame.h, and panel lies above firmware"
        )
        if run.returncode != 1 or run.stdout.strip() != expected:
            print(f"FAIL tree with a declaration upwards: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
            failures += 1

    print(f"{len(CASES) + 2 - failures} of {len(CASES) + 2} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
