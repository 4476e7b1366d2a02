// Real block devices for tests: a loop device over an image file, reachable
// under an appliance device name ("/dev/md0", "/dev/sda1"), so that opens,
// BLKGETSIZE64 and mounts of that name are real. Loop devices belong to this
// machine's kernel, not to the sim: the holder detaches its device when it
// goes (or, when the device is still mounted then, as soon as it is unmounted).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qvxtest {

class LoopDevice {
public:
    // Attaches image (an existing file) and makes the block node name for it
    // (replacing whatever is there). ok() tells whether it worked.
    LoopDevice(const std::string& image, const std::string& name);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool ok() const { return fd_ >= 0; }
    // "/dev/loopN"
    const std::string& loop() const { return loop_; }

private:
    int fd_ = -1;
    std::string loop_;
    std::string name_;
};

// Makes an ext4 image file of sizeBytes at path holding files (path inside ->
// content); false on failure.
bool MakeExt4Image(const std::string& path, uint64_t sizeBytes,
                   const std::map<std::string, std::string>& files);

}  // namespace qvxtest
