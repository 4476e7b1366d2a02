/*
 * Builds real block devices for tests. MakeImage creates a sparse file and can run mkfs on it.
 * LoopDevice::Attach binds such a file to a free loop device with autoclear and can expose it
 * under another /dev name, and Mount mounts whatever Path() reports. The object owns the loop
 * descriptor and the extra node: Attach must come first, and the destructor removes the node and
 * closes the descriptor, after which the kernel detaches the device once no mount holds it.
 */
#include "loopdev.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

namespace {

bool MakeDirs(const std::string& dir)
{
    // Creates each prefix in turn: "/a/b/c" tries "/a", then "/a/b", then "/a/b/c", where find
    // returns npos, substr takes the rest and the loop ends; an existing directory is not an
    // error.
    for (size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool MakeImage(const std::string& path, uint64_t bytes, const std::string& mkfs,
               const std::vector<std::string>& options)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Truncating to the size after O_TRUNC yields a sparse file of exactly bytes that reads back
    // as zeros.
    bool ok = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!ok) {
        ADD_FAILURE() << "cannot make the image " << path << ": " << strerror(errno);
        return false;
    }
    if (mkfs.empty()) {
        return true;
    }
    // -q quiets mkfs and -F makes it work on a regular file; the caller's options go before the
    // image path.
    std::vector<std::string> argv = {"mkfs." + mkfs, "-q", "-F"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    RunResult r = ApplianceTest::Run(argv);
    if (r.exitCode != 0) {
        ADD_FAILURE() << "mkfs." << mkfs << " " << path << " failed:\n" << r.out << r.err;
        return false;
    }
    return true;
}

bool LoopDevice::Attach(const std::string& image, const std::string& name, uint64_t offset, uint64_t size)
{
    int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (backing < 0 || ctl < 0) {
        ADD_FAILURE() << "cannot open " << image << " or /dev/loop-control: " << strerror(errno);
        // close on -1 merely fails, so both are closed without checking which open failed.
        close(backing);
        close(ctl);
        return false;
    }
    // Another process may take the free device first: then ask again.
    for (int attempt = 0; attempt < 20 && fd_ < 0; ++attempt) {
        // The number of a free loop device, possibly newly allocated; failure ends the retries.
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            break;
        }
        std::string loop = "/dev/loop" + std::to_string(n);
        // The node may be missing from the sim's /dev, so it is made with the loop major 7 and
        // minor n.
        if (access(loop.c_str(), F_OK) != 0) {
            mknod(loop.c_str(), S_IFBLK | 0660, makedev(7, n));
        }
        int fd = open(loop.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct loop_config cfg;
        memset(&cfg, 0, sizeof cfg);
        cfg.fd = static_cast<unsigned>(backing);
        // Autoclear lets the kernel detach the device once its last descriptor and mount are gone.
        cfg.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        cfg.info.lo_offset = offset;
        // A size limit of zero means the rest of the image from offset on.
        cfg.info.lo_sizelimit = size;
        // Copying at most LO_NAME_SIZE - 1 bytes into the zeroed struct keeps the name
        // NUL-terminated even when cut.
        strncpy(reinterpret_cast<char*>(cfg.info.lo_file_name), image.c_str(), LO_NAME_SIZE - 1);
        // Fails when another process bound this device first; the loop then asks for another free
        // one.
        if (ioctl(fd, LOOP_CONFIGURE, &cfg) == 0) {
            fd_ = fd;
            loop_ = loop;
        } else {
            close(fd);
        }
    }
    // The configured loop device keeps its own reference to the backing file, so these descriptors
    // can go.
    close(backing);
    close(ctl);
    if (fd_ < 0) {
        ADD_FAILURE() << "no loop device for " << image << ": " << strerror(errno);
        return false;
    }
    if (!name.empty()) {
        struct stat st;
        // The old entry goes first so mknod cannot fail on an existing path; the new node reuses
        // the loop device's device number.
        unlink(name.c_str());
        if (fstat(fd_, &st) != 0 || mknod(name.c_str(), S_IFBLK | 0660, st.st_rdev) != 0) {
            ADD_FAILURE() << "cannot make " << name << ": " << strerror(errno);
            return false;
        }
        name_ = name;
    }
    return true;
}

bool LoopDevice::Mount(const std::string& dir, const std::string& fsType, unsigned long flags, const std::string& data)
{
    if (fd_ < 0) {
        ADD_FAILURE() << "Mount before Attach";
        return false;
    }
    if (!MakeDirs(dir) ||
        mount(Path().c_str(), dir.c_str(), fsType.c_str(), flags, data.empty() ? nullptr : data.c_str()) != 0) {
        ADD_FAILURE() << "cannot mount " << Path() << " at " << dir << ": " << strerror(errno);
        return false;
    }
    return true;
}

LoopDevice::~LoopDevice()
{
    // Only the extra node is removed; the loop device itself detaches through autoclear once fd_
    // is closed and nothing mounts it.
    if (!name_.empty()) {
        unlink(name_.c_str());
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

}  // namespace qvxtest
