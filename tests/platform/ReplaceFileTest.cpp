// Replacing the user's file as the user (nobody here: the suite runs as root, whom permissions
// do not stop): a file the user may not write is refused, one in a folder that takes no new
// file is written in place, and a name of any legal length works.
#include "platform/WholeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct Case {
    const char* what;
    std::string name;
    mode_t fileMode;   // 0: no file there before
    mode_t folderMode; // set once the file is in place
    int error;
    bool inPlace;
    const char* after; // what the file holds afterwards
};

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void ReplaceAsNobody(const Case& c, const std::string& path)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        std::_Exit(20);
    const std::string bytes = "new";
    const varnel::ReplaceResult result =
        varnel::ReplaceFile(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    int failures = 0;
    if (result.error != c.error || result.inPlace != c.inPlace) {
        std::fprintf(stderr, "error %d in place %d\n", result.error, result.inPlace);
        ++failures;
    }
    if (Read(path) != c.after) {
        std::fprintf(stderr, "the file holds \"%s\"\n", Read(path).c_str());
        ++failures;
    }
    std::fflush(stderr);
    std::_Exit(failures);
}

TEST(ReplaceFile, TheUsersFileIsReplacedAsOpeningItForWritingWouldAllow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {"a write-protected file", "mine.bin", 0400, 0755, EACCES, false, "old"},
        {"a writable file in a read-only folder", "mine.bin", 0600, 0555, 0, true, "new"},
        {"a new file", "fresh.bin", 0, 0755, 0, false, "new"},
        {"a 255-byte name", std::string(255, 'n'), 0600, 0755, 0, false, "new"},
        {"a new file in a read-only folder", "fresh.bin", 0, 0555, EACCES, false, ""},
    };
    for (const Case& c : cases) {
        char pattern[] = "/tmp/varnel-replace-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        const std::string path = dir + "/" + c.name;
        if (c.fileMode != 0) {
            std::ofstream(path) << "old";
            ::chown(path.c_str(), kNobody, kNobody);
            ::chmod(path.c_str(), c.fileMode);
        }
        ::chown(dir.c_str(), kNobody, kNobody);
        ::chmod(dir.c_str(), c.folderMode);
        EXPECT_EXIT(ReplaceAsNobody(c, path), ::testing::ExitedWithCode(0), "") << c.what;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

} // namespace
