#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace varnel::python {

// Adds varnel.Error (an OSError) and its subclasses Timeout, Stall, DeviceGone and Busy.
void AddErrors(pybind11::module_& module);

// Raises the exception a driver error (an errno value) stands for, with the driver's words for
// it and the device it happened on. Needs the GIL.
[[noreturn]] void RaiseDriverError(int error, const std::string& device);

// Raises varnel.Error with a text of our own and no errno.
[[noreturn]] void RaiseError(const std::string& text);

} // namespace varnel::python
