/*
 * Gives production an image file that has a loader beside it. A file that already has one is used
 * where it lies; otherwise a temporary folder receives the shipped loader and then the image, and
 * is removed with the object.
 */
#include "python/ProgrammingImage.h"

#include "firmware/EepromLayout.h"
#include "python/DataFolder.h"
#include "python/PyErrors.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace varnel::python {
namespace {

std::string MakeTemporaryFolder()
{
    std::error_code error;
    std::string folder = (fs::temp_directory_path(error) / "varnel-image-XXXXXX").string();
    // mkdtemp replaces the six X in the string's own buffer, so folder then holds the real name.
    if (!mkdtemp(folder.data()))
        RaiseError("no temporary folder for the image: " + std::string(std::strerror(errno)));
    return folder;
}

} // namespace

ImageFile::ImageFile(const py::object& image)
{
    const bool bytes = py::isinstance<py::bytes>(image) || py::isinstance<py::bytearray>(image) ||
                       py::isinstance<py::memoryview>(image);
    std::string given;
    if (!bytes) {
        given = py::str(py::module_::import("os").attr("fspath")(image)).cast<std::string>();
        std::error_code error;
        // m_folder stays empty on this path, so the destructor leaves the user's files alone.
        if (fs::exists(LoaderBeside(given), error)) {
            m_path = given;
            return;
        }
    }
    m_folder = MakeTemporaryFolder();
    // A constructor that throws gets no destructor call, so the folder has to be removed here.
    try {
        Fill(image, bytes, given);
    } catch (...) {
        std::error_code error;
        fs::remove_all(m_folder, error);
        throw;
    }
}

void ImageFile::Fill(const py::object& image, bool bytes, const std::string& given)
{
    std::error_code error;
    fs::copy_file(ShippedLoader(), m_folder + "/extload.bix", error);
    if (error)
        RaiseError(ShippedLoader() + ": " + error.message());
    if (bytes) {
        m_path = m_folder + "/image.bix";
        // The buffer counts items, not bytes: 10 items of 4 bytes make 40 bytes to write.
        const py::buffer_info info = py::buffer(image).request();
        std::ofstream out(m_path, std::ios::binary);
        out.write(static_cast<const char*>(info.ptr), info.size * info.itemsize);
        if (!out.flush())
            RaiseError(m_path + ": cannot be written");
        return;
    }
    // The file keeps its name: production records it.
    m_path = m_folder + "/" + fs::path(given).filename().string();
    fs::copy_file(given, m_path, error);
    if (error)
        RaiseError(given + ": " + error.message());
}

ImageFile::~ImageFile()
{
    if (!m_folder.empty()) {
        // With an error_code remove_all reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code error;
        fs::remove_all(m_folder, error);
    }
}

} // namespace varnel::python
