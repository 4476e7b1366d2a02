// Test access to the sim's independent encoder of space records
// (sim/daemons/qvx-space.cpp) and to test disks that carry them: real loop
// devices under appliance disk names, so blocks are real bytes at 20480.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "loopdev.h"

namespace qvxtest {

class SpaceSim {
public:
    // Writes a space block on DEV; keys as the encoder takes them
    // ("version=1", "order=little", "names=a,b" ...).
    static void Block(const std::string& dev, const std::vector<std::string>& keys);
    // Writes a space map from the encoder's description lines.
    static void Map(const std::string& file, const std::string& description);

    // The bytes of DEV from offset on.
    static std::string Bytes(const std::string& dev, long offset, size_t len);
    static void PutBytes(const std::string& dev, long offset, const std::string& bytes);
};

// A zero-filled disk of the given size at an appliance name ("/dev/sdc").
std::unique_ptr<LoopDevice> MakeDisk(const std::string& name, size_t bytes = 1 << 20);

}  // namespace qvxtest
