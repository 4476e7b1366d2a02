// Progress files that the appliance's mkfs and resize2fs write for a device.
#pragma once

#include <string>

namespace qvx::storage {

// "<prefix>.<name>" where the name is the device path without its leading
// "/dev/" and with every further "/" made a "." (/dev/vg1/volume_1 gives
// vg1.volume_1). Any other path only loses its leading slashes.
inline std::string ProgressFilePath(const char* prefix, const char* devPath)
{
    std::string name(devPath);
    size_t start = name.compare(0, 5, "/dev/") == 0 ? 5 : name.find_first_not_of('/');
    name.erase(0, start == std::string::npos ? name.size() : start);
    for (char& c : name) {
        if (c == '/') {
            c = '.';
        }
    }
    return std::string(prefix) + "." + name;
}

}  // namespace qvx::storage
