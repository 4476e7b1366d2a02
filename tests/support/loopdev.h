// Real block devices and file systems in the simulated appliance: an image
// file attached to a free loop device, shown under an appliance name
// ("/dev/sda", "/dev/md0") and optionally mounted ("/volume2").
//
// The loop device is set to detach itself when its last user is gone: the
// object holds it open, a mount holds it while mounted. So nothing outlives
// the test process, even when it dies; the sim's reset unmounts what a test
// left mounted and removes the names it made in /dev.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

// A zero-filled (sparse) image of the given size; with mkfs ("ext4", "ext2")
// a file system is made on it (quietly, by this machine's mkfs.<type>, with
// the given options: {"-I", "128"} for an older volume's small inodes,
// whose times are whole seconds).
bool MakeImage(const std::string& path, uint64_t bytes, const std::string& mkfs = "",
               const std::vector<std::string>& options = {});

class LoopDevice {
public:
    LoopDevice() = default;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    ~LoopDevice();

    // Attaches the image to a free loop device; with a name, a block node of
    // that path is made for it (replacing what was there). With a size, the
    // device shows only that window of the image from offset on (a
    // partition of a disk image). False (with a test failure added) when
    // that fails.
    bool Attach(const std::string& image, const std::string& name = "", uint64_t offset = 0, uint64_t size = 0);
    // Mounts the device (by its name, which the mount table then shows) at
    // dir, made when missing.
    bool Mount(const std::string& dir, const std::string& fsType = "ext4", unsigned long flags = 0,
               const std::string& data = "");

    // The name given to Attach, else the loop device's own path.
    const std::string& Path() const { return name_.empty() ? loop_ : name_; }
    const std::string& LoopPath() const { return loop_; }

private:
    int fd_ = -1;
    std::string loop_;
    std::string name_;
};

}  // namespace qvxtest
