#pragma once

#include "app/BackendChoice.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace varnel::python {

class Device;

// Production's jobs reach boards by name, through the backend installed for the process: the
// bus a job runs on is installed for as long as it runs. A bus that closes is no longer.
void ForgetForProgramming(const Backend& backend);

// Programs the device's boot EEPROM (see Device.program_eeprom in the module).
pybind11::dict ProgramEeprom(Device& device, const pybind11::object& image, bool verify,
                             const std::optional<std::string>& serial);

// Programs every board of the bus at once, each with a serial the ledger reserves.
pybind11::list ProgramAll(const Backend& backend, const pybind11::object& image, const pybind11::object& ledger,
                          bool verify);

} // namespace varnel::python
