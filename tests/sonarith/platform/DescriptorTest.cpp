// Opening files closes every descriptor it opened exactly once, also when the open fails: a
// second close of a number could close a file another thread has just opened under it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sonarith/files/SRAudioFile.h"
#include "sonarith/units/SonarithStatus.h"

using namespace sonarith;
using namespace sonarith::detail;

namespace {
std::atomic<bool> watching{false};
std::atomic<int> closesOfClosedDescriptors{0};
} // namespace

// Stands in front of the C library's close (for this executable and the libraries it loads) and
// counts the closes of numbers that were not open while a test watches.
extern "C" int close(int fd) {
    using CloseFn = int (*)(int);
    static CloseFn next = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    const int rc = next(fd);
    if (rc != 0 && errno == EBADF && watching.load()) closesOfClosedDescriptors.fetch_add(1);
    return rc;
}

namespace {

TEST(FileDescriptors, AFailedOpenClosesItsDescriptorOnce) {
    const auto folder = std::filesystem::temp_directory_path() / ("srfd-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage.wav", std::string(4096, 'x')},
        {"empty.flac", std::string()},
        {"truncated.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        closesOfClosedDescriptors = 0;
        watching = true;
        EXPECT_THROW(SRAudioFile file(path), SonarithException);
        watching = false;
        EXPECT_EQ(closesOfClosedDescriptors.load(), 0);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
