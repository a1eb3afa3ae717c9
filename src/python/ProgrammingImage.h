#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace varnel::python {

// An EEPROM image where production reads it: a file with the loader beside it. Bytes, or a
// file with no loader beside it, are put into a temporary folder with the shipped loader,
// which goes again with this object.
class ImageFile {
public:
    explicit ImageFile(const pybind11::object& image);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    // Puts the image and the loader into the temporary folder.
    void Fill(const pybind11::object& image, bool bytes, const std::string& given);

    std::string m_path;
    std::string m_folder; // the temporary folder, empty when none was needed
};

} // namespace varnel::python
