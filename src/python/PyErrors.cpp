/*
 * Creates the module's exception types and raises them. AddErrors must run first: it fills the
 * static pointers that TypeFor and RaiseError read. Both raising functions set Python's error
 * indicator and then throw error_already_set, which pybind11 carries back to Python as the pending
 * exception.
 */
#include "python/PyErrors.h"

#include "platform/DriverApi.h"

#include <cerrno>

namespace py = pybind11;

namespace varnel::python {
namespace {

// Owned by the module for the life of the process, as every extension's exception types are.
PyObject* errorType = nullptr;
PyObject* timeoutType = nullptr;
PyObject* stallType = nullptr;
PyObject* goneType = nullptr;
PyObject* busyType = nullptr;

PyObject* NewType(py::module_& module, const char* name, const char* doc, PyObject* base)
{
    const std::string qualified = std::string("varnel.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (!type)
        throw py::error_already_set();
    // The attribute takes a reference of its own; the one from creation stays with the caller's
    // static pointer.
    module.attr(name) = py::handle(type);
    return type;
}

PyObject* TypeFor(int error)
{
    switch (error) {
    case ETIMEDOUT: return timeoutType;
    case EPIPE: return stallType;
    case ENODEV: return goneType;
    case EBUSY: return busyType;
    default: return errorType;
    }
}

} // namespace

void AddErrors(py::module_& module)
{
    // Error comes first because the others take it as their base; with a null base they would be
    // plain Exception subclasses, and catching varnel.Error would miss them.
    errorType = NewType(module, "Error",
                        "A request the driver refused or that failed on the device.\n\n"
                        "An OSError: errno is the driver's error (an errno value), strerror its words,\n"
                        "filename the device (\"Vexa-0\"). Errors of the module's own (a closed bus, an\n"
                        "image that cannot be programmed) carry no errno.",
                        PyExc_OSError);
    timeoutType = NewType(module, "Timeout", "The device did not answer in time (ETIMEDOUT).", errorType);
    stallType = NewType(module, "Stall", "The device stalled the endpoint (EPIPE).", errorType);
    goneType = NewType(module, "DeviceGone", "The device left the bus (ENODEV): it was unplugged or re-enumerated.",
                       errorType);
    busyType = NewType(module, "Busy", "Another program holds the device (EBUSY).", errorType);
}

void RaiseDriverError(int error, const std::string& device)
{
    // Python unpacks the tuple into the constructor's arguments, and OSError reads three of them
    // as errno, strerror and filename.
    const py::tuple args = py::make_tuple(error, SystemErrorText(error), device);
    PyErr_SetObject(TypeFor(error), args.ptr());
    throw py::error_already_set();
}

void RaiseError(const std::string& text)
{
    // A lone text argument leaves OSError's errno at None.
    PyErr_SetString(errorType, text.c_str());
    throw py::error_already_set();
}

} // namespace varnel::python
