// The extension module behind the Python package `varnel`.
#include "app/BackendChoice.h"
#include "python/DataFolder.h"
#include "python/Programming.h"
#include "python/PyBus.h"
#include "python/PyDevice.h"
#include "python/PyDownload.h"
#include "python/PyErrors.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace varnel::python {
namespace {

// Makes the comma-separated text that BackendChoice takes: a list of "board" and "board" becomes
// "board,board", an empty list an empty text. An element that cannot be cast to a string raises,
// and no bus is opened.
std::string PresetText(const py::object& presets)
{
    // This test has to come first: a Python str can be iterated too, and the loop below would turn
    // "board" into "b,o,a,r,d".
    if (py::isinstance<py::str>(presets))
        return presets.cast<std::string>();
    std::string text;
    // The comma depends on the text gathered so far, so the first name gets none and no trailing
    // one has to be cut off.
    for (const py::handle preset : presets)
        text += (text.empty() ? "" : ",") + preset.cast<std::string>();
    return text;
}

// None becomes an empty text. os.fspath takes text and path objects such as pathlib.Path, and
// raises TypeError for a number, which str() alone would have made into a file name.
std::string PathText(const py::object& path)
{
    return path.is_none() ? std::string() : py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

// Gathers the arguments into a BackendChoice and leaves the making of the backend to the Bus
// constructor. When that fails the constructor raises, so Python never holds a bus that did not
// open.
std::shared_ptr<Bus> OpenBus(const py::object& backend, const py::object& presets, const py::object& stateDir,
                             const py::object& capture)
{
    BackendChoice choice;
    // The default is asked for at each call that names no backend, not once at import.
    choice.backend = backend.is_none() ? DefaultBackendName() : backend.cast<std::string>();
    // None leaves simPresets as BackendChoice initialises it, while an empty list or text
    // overwrites it: the two are not the same request.
    if (!presets.is_none())
        choice.simPresets = PresetText(presets);
    choice.simStateDir = PathText(stateDir);
    choice.capturePath = PathText(capture);
    // Bus is registered with shared_ptr as its holder, so Python and C++ share one owner count.
    // When the last reference goes, the destructor closes the bus.
    return std::make_shared<Bus>(choice);
}

// No constructor is bound, so Python gets a Bus from open(). __enter__ returns the shared_ptr it
// was given, so a with statement binds the same bus; __exit__ returns None, so an exception raised
// inside the block goes on to the caller.
void AddBus(py::module_& m)
{
    py::class_<Bus, std::shared_ptr<Bus>>(m, "Bus", R"(Vexa devices on one bus: simulated boards or real hardware.

A bus is a context manager: leaving the block closes it, which ends every request still
waiting on its devices. Devices are named "Vexa-N" by their number; a device keeps its
number while attached, and a new one takes the lowest free number.)")
        .def_property_readonly("backend", &Bus::Kind, "\"sim\" or \"usb\".")
        .def("devices", &Bus::Devices, "The devices present now, in number order.")
        .def("device", &Bus::DeviceNamed, "name"_a,
             "The device of that name (\"Vexa-0\") or number; varnel.Error (ENOENT) when none is there.")
        .def("plug", &Bus::Plug, "what"_a, R"(Simulated bus only: plugs in a device and returns it.

A preset name ("board") adds a new board at the lowest free number; a device name
("Vexa-1") brings back a device that was unplugged, its EEPROM kept.)")
        .def("unplug", &Bus::Unplug, "name"_a,
             "Simulated bus only: the device leaves the bus; requests on it raise varnel.DeviceGone.")
        .def("power_cycle", &Bus::PowerCycle, "name"_a,
             "Simulated bus only: unplugs the device and plugs it in again; it boots from its EEPROM.")
        .def("set_nak_limit", &Bus::SetNakLimit, "name"_a, "seconds"_a,
             R"(Simulated bus only: how long the board waits for data or room on a bulk pipe before it
stops answering (the read or write then raises varnel.Timeout). 0.02 s unless set.)")
        .def(
            "program_all",
            [](Bus& bus, const py::object& image, const py::object& ledger, bool verify) {
                // Open raises on a closed bus before the image or the ledger is touched. It
                // returns the backend by value, so ProgramAll works to its end without going back
                // to the Bus.
                return ProgramAll(bus.Open(), image, ledger, verify);
            },
            "image"_a, "ledger"_a = py::none(), "verify"_a = true,
            R"(Programs the boot EEPROM of every board on the bus at once, one thread each.

image is a file name or bytes; its first byte must be a boot tag (0xB0 or 0xB6). The
loader is the shipped one unless extload.bix lies beside the image. Each board's serial
is reserved in the ledger before any board is touched: ledger is an SQLite file name or a
postgresql:// address; None takes the one varnel-cli uses. Returns one dict per board:
device, where, status ("passed", "failed", "interrupted", or "left out" for a board
another program holds), reason, serial, ids, blocks, verify, record (its ledger id) and
ledger_error. Raises varnel.Error when the ledger cannot be used or no board is there.)")
        .def("close", &Bus::Close, py::call_guard<py::gil_scoped_release>(),
             "Ends every request still waiting on the bus's devices; the bus cannot be used after.")
        .def("__enter__", [](std::shared_ptr<Bus> bus) { return bus; })
        .def("__exit__", [](Bus& bus, const py::args&) { bus.Close(); })
        .def("__repr__", &Bus::Repr);
}

// Adds the transfer and pipe methods to the class that AddDevice has begun, changing the caller's
// object in place. Pipe arguments are numbers from pipes(), so a script has to look them up again
// after set_interface has chosen another setting.
void AddDeviceRequests(py::class_<Device, std::shared_ptr<Device>>& c)
{
    // Default values are made once, when the method is registered, and shared by later calls; an
    // empty bytes object can serve because bytes cannot be changed. With its two required
    // arguments alone, control_in passes 0 for value, index and length.
    c.def("control_in", &Device::ControlIn, "request_type"_a, "request"_a, "value"_a = 0, "index"_a = 0, "length"_a = 0,
          R"(A control transfer from the device on the default pipe; returns the bytes read.

request_type is bmRequestType with bit 7 set: 0xC0 a vendor request to the device,
0xA1 a class request to an interface, 0x80 a standard one.)")
        .def("control_out", &Device::ControlOut, "request_type"_a, "request"_a, "value"_a = 0, "index"_a = 0,
             "data"_a = py::bytes(), R"(A control transfer to the device on the default pipe; returns the count sent.

request_type is bmRequestType with bit 7 clear (0x40 a vendor request to the device).)")
        .def("bulk_write", &Device::BulkWrite, "pipe"_a, "data"_a,
             "Sends bytes on a bulk or interrupt OUT pipe (its number in pipes()); returns the count sent.")
        .def("bulk_read", &Device::BulkRead, "pipe"_a, "length"_a,
             "Reads up to length bytes from a bulk or interrupt IN pipe; returns the bytes that came.")
        .def("iso_read", &Device::IsoRead, "pipe"_a, "packet_size"_a, "packets"_a, "frames_per_buffer"_a = 0,
             "buffer_count"_a = 0, "Reads packets from an isochronous IN pipe; returns each packet's bytes.")
        .def("iso_write", &Device::IsoWrite, "pipe"_a, "data"_a, "packet_size"_a, "frames_per_buffer"_a = 0,
             "buffer_count"_a = 0, "Sends bytes on an isochronous OUT pipe in packets of packet_size.")
        .def("reset_pipe", &Device::ResetPipe, "pipe"_a, "Clears a halted (stalled) pipe.")
        .def("abort_pipe", &Device::AbortPipe, "pipe"_a,
             "Ends the transfers waiting on a pipe, from any thread: they raise varnel.Error (ECANCELED).")
        .def("set_interface", &Device::SetInterface, "interface"_a, "alternate_setting"_a,
             "Selects an alternate setting of an interface; pipes() then lists its pipes.")
        .def("reset_port", &Device::ResetPort, "Resets the device's port; it comes back in its default setting.");
}

// No constructor is bound here either: Python gets its devices from the bus, through devices(),
// device() and plug(). As with Bus, leaving a with block closes the device and lets an exception
// through.
void AddDevice(py::module_& m)
{
    py::class_<Device, std::shared_ptr<Device>> c(m, "Device", R"(One Vexa device of a bus.

Requests go through the Vexa driver; bytes in and out are bytes. While a request waits,
the GIL is released, so threads can drive several devices at once. A failed request
raises varnel.Error or one of its subclasses. A device is a context manager: leaving the
block closes its handle.)");
    c.def_property_readonly("name", &Device::Name, "Its name, \"Vexa-N\".")
        .def_property_readonly("where", &Device::Where,
                               "Where it sits: bus and port path on usb, \"sim N\" on the simulator.")
        .def("device_descriptor", &Device::DeviceDescriptor, "The device descriptor's 18 bytes.")
        .def("descriptors", &Device::Descriptors, R"(The device's descriptors, decoded and raw.

Returns {"device": {...}, "raw": {"device": bytes, "configuration": bytes}}. A decoded
descriptor is a dict of its fields by name (bcdUSB, idVendor, ...), their words under
NAME_text (a string's text, a class's name), and the descriptors inside it under
"configurations", "interfaces" and "endpoints".)")
        .def("pipes", &Device::Pipes,
             "The pipes of the current setting: dicts of pipe, endpoint, direction, type, max_packet.");
    AddDeviceRequests(c);
    c.def("hold", &Device::Hold, "Holds the 8051 in reset.")
        .def("run", &Device::Run, "Lets the 8051 run from reset.")
        .def(
            "download",
            [](Device& device, const py::object& path) {
                // Read before the download: firmware that re-enumerates can leave and come back
                // before the next statement is done, and a count read after it could already
                // belong to the new arrival.
                const std::uint64_t arrival = device.Arrival();
                const std::size_t sent =
                    DownloadFirmware(device, py::str(py::module_::import("os").attr("fspath")(path)));
                // Reached only when the download did not raise. It comes before the return so that
                // the script's next request finds the device as it came back, not the one that is
                // leaving.
                device.FollowRenumeration(arrival);
                return sent;
            },
            "path"_a, R"(Downloads firmware into the 8051 and lets it run; returns the bytes sent.

A raw image (.bix) goes to internal memory from address 0; Intel HEX (.hex) by its
segments, those from 0x2000 up through the shipped loader first. Firmware that
re-enumerates leaves the bus and comes back: the call waits for that (up to ten
seconds), and the device's next request goes to the device as it came back.)")
        .def("program_eeprom", &ProgramEeprom, "image"_a, "verify"_a = true, "serial"_a = py::none(),
             R"(Programs the device's boot EEPROM through the loader; returns what was written.

image is a file name or bytes starting with a boot tag (0xB0 or 0xB6). An image with
a serial marker gets serial (ten characters) when given, else the serial the board holds,
else a fresh one. With verify the EEPROM is read back and compared. Returns a dict of
device, serial (None for an image without one), blocks, verify ("ok", "not checked"),
ids, image and sha256.)")
        .def("close", &Device::Close, "Closes the device's handle; later requests raise varnel.Error.")
        .def("__enter__", [](std::shared_ptr<Device> device) { return device; })
        .def("__exit__", [](Device& device, const py::args&) { device.Close(); })
        .def("__repr__", &Device::Repr);
}

} // namespace

// The name has to match the file name of the built extension: Python looks for the init function
// PyInit__varnel, and the import fails when the two differ. An exception that leaves this body
// fails the import as well.
PYBIND11_MODULE(_varnel, m)
{
    m.doc() = "The compiled part of the varnel package; use it through `import varnel`.";
    AddErrors(m);
    // Bus methods return Device objects although Device is registered after Bus. That works
    // because pybind11 looks a returned type up when the call is made, so both only need to be
    // registered before the first call.
    AddBus(m);
    AddDevice(m);
    // With all four arguments left out OpenBus receives four None values and decides the defaults
    // itself, so they are kept in one place.
    m.def("open", &OpenBus, "backend"_a = py::none(), "presets"_a = py::none(), "state_dir"_a = py::none(),
          "capture"_a = py::none(), R"(Opens a bus of Vexa devices and returns it.

backend is "sim" (simulated boards, the default unless VARNEL_BACKEND says otherwise) or
"usb" (real hardware through libusb). presets lists the simulated devices, as a text
("board,board") or a list of names; state_dir keeps their EEPROMs between runs;
capture names a pcap file that receives every USB request the driver makes.)");
    // Has to be called before anything needs the shipped loader: until then the folder is empty
    // and ShippedLoader yields "/ExtLoad.bix", a path at the root of the file system.
    m.def("_set_data_folder", &SetDataFolder, "folder"_a);
    // The loop runs in C++, so a measurement crosses from Python once for the whole count and not
    // once per read.
    m.def("_repeat_device_descriptor", &Device::RepeatDeviceDescriptor, "device"_a, "count"_a,
          "For the bench: the device descriptor read count times by C++ alone.");
    // Gives back what _set_data_folder stored last, or an empty text before the first call.
    m.def("_data_folder", &DataFolder);
}

} // namespace varnel::python
