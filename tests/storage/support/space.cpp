/*
 * Test helpers that run the sim's space encoder as a child process and read or write raw bytes of
 * a device. Block and Map build the encoder's argument list, run it and expect exit code 0. Bytes
 * and PutBytes open the device afresh on each call. MakeDisk makes a zero-filled image in /tmp and
 * attaches a loop device to it under the appliance name. Failures are recorded as gtest
 * expectations and are not returned to the caller.
 */
#include "space.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

namespace {

std::string Encoder() { return ApplianceTest::BinaryDir() + "/sim/qvx-space"; }

}  // namespace

void SpaceSim::Block(const std::string& dev, const std::vector<std::string>& keys)
{
    std::vector<std::string> argv = {Encoder(), "block", dev};
    argv.insert(argv.end(), keys.begin(), keys.end());
    RunResult r = ApplianceTest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

void SpaceSim::Map(const std::string& file, const std::string& description)
{
    RunResult r = ApplianceTest::Run({Encoder(), "map", file}, description);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

std::string SpaceSim::Bytes(const std::string& dev, long offset, size_t len)
{
    std::string out(len, '\0');
    int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
    // When the open fails, n stays -1: the expectation below fails and the caller gets len zero
    // bytes.
    ssize_t n = fd >= 0 ? pread(fd, out.data(), len, offset) : -1;
    if (fd >= 0) {
        close(fd);
    }
    EXPECT_EQ(n, static_cast<ssize_t>(len)) << dev;
    return out;
}

void SpaceSim::PutBytes(const std::string& dev, long offset, const std::string& bytes)
{
    int fd = open(dev.c_str(), O_WRONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? pwrite(fd, bytes.data(), bytes.size(), offset) : -1;
    if (fd >= 0) {
        // Flushed before close, so the bytes are on the device before the code under test reads
        // it.
        fsync(fd);
        close(fd);
    }
    EXPECT_EQ(n, static_cast<ssize_t>(bytes.size())) << dev;
}

std::unique_ptr<LoopDevice> MakeDisk(const std::string& name, size_t bytes)
{
    // The image is named from the last path part: "/dev/sdc" gives "/tmp/disk-sdc.img". With no
    // '/', rfind gives npos, and npos + 1 wraps to 0, so the whole name is used.
    std::string image = "/tmp/disk-" + name.substr(name.rfind('/') + 1) + ".img";
    auto dev = std::make_unique<LoopDevice>();
    EXPECT_TRUE(MakeImage(image, bytes));
    EXPECT_TRUE(dev->Attach(image, name));
    return dev;
}

}  // namespace qvxtest
