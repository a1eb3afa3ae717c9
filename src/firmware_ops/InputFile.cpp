/*
 * Opens a path as a stdio stream only after checking the opened descriptor itself, so the file
 * checked is the file read.
 */
#include "firmware_ops/InputFile.h"

#include "panel/AppContext.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnel {

InputFile OpenInputFile(const std::string& path, std::string& reason)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // A failed fstat gets this same reason.
        reason = "not a regular file";
        return nullptr;
    }
    // Reads of a regular file never block; the flag goes so stdio sees an ordinary file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    InputFile file(::fdopen(fd, "rb"));
    // A failed fdopen leaves the descriptor open, so it is closed here, after errno is read
    // because close may change it.
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

InputFile OpenInputFile(AppContext& app, const std::string& path)
{
    std::string reason;
    InputFile file = OpenInputFile(path, reason);
    if (!file)
        app.Ui().ShowFileProblem(path + ": " + reason);
    return file;
}

} // namespace varnel
