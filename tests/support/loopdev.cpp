#include "loopdev.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "appliance.h"

namespace fs = std::filesystem;

namespace qvxtest {

LoopDevice::LoopDevice(const std::string& image, const std::string& name) : name_(name)
{
    int img = open(image.c_str(), O_RDWR | O_CLOEXEC);
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Other sims take loop devices too: a free one may be gone before it is
    // attached here, so try again with the next free one.
    for (int attempt = 0; img >= 0 && ctl >= 0 && attempt < 20 && fd_ < 0; ++attempt) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            break;
        }
        loop_ = "/dev/loop" + std::to_string(n);
        mknod(loop_.c_str(), S_IFBLK | 0660, makedev(7, n));  // beyond the sim's nodes
        int fd = open(loop_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && ioctl(fd, LOOP_SET_FD, img) == 0) {
            fd_ = fd;
        } else if (fd >= 0) {
            close(fd);
        }
    }
    if (img >= 0) {
        close(img);
    }
    if (ctl >= 0) {
        close(ctl);
    }
    if (fd_ < 0) {
        std::cerr << "LoopDevice: cannot attach " << image << ": " << strerror(errno) << "\n";
        return;
    }
    unlink(name.c_str());
    struct stat st {};
    if (stat(loop_.c_str(), &st) != 0 || mknod(name.c_str(), S_IFBLK | 0660, st.st_rdev) != 0) {
        std::cerr << "LoopDevice: cannot make " << name << ": " << strerror(errno) << "\n";
        ioctl(fd_, LOOP_CLR_FD, 0);
        close(fd_);
        fd_ = -1;
    }
}

LoopDevice::~LoopDevice()
{
    if (fd_ < 0) {
        return;
    }
    if (ioctl(fd_, LOOP_CLR_FD, 0) != 0) {
        // Still mounted: the kernel lets it go with the last user.
        loop_info64 info {};
        if (ioctl(fd_, LOOP_GET_STATUS64, &info) == 0) {
            info.lo_flags |= LO_FLAGS_AUTOCLEAR;
            ioctl(fd_, LOOP_SET_STATUS64, &info);
        }
    }
    close(fd_);
    unlink(name_.c_str());
}

bool MakeExt4Image(const std::string& path, uint64_t sizeBytes,
                   const std::map<std::string, std::string>& files)
{
    std::error_code ec;
    fs::path content = path + ".content";
    fs::remove_all(content, ec);
    fs::create_directories(content, ec);
    for (const auto& [name, data] : files) {
        fs::create_directories((content / name).parent_path(), ec);
        std::ofstream(content / name, std::ios::binary) << data;
    }
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
    }
    fs::resize_file(path, sizeBytes, ec);
    RunResult r = ApplianceTest::Run(
        {"/sbin/mkfs.ext4", "-q", "-F", "-d", content.string(), path});
    fs::remove_all(content, ec);
    if (ec || r.exitCode != 0) {
        std::cerr << "MakeExt4Image: " << r.err << "\n";
        return false;
    }
    return true;
}

}  // namespace qvxtest
