/*
 * Reads an md array's component size in KiB from sysfs, given an open device descriptor. The sysfs
 * directory name is derived from the device number, and partitionable md devices are told apart by
 * a major number looked up once per process in /proc/devices. Any failure gives 0.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "md_request.h"
#include "qvx/raii.h"

namespace storage_md {
namespace {

// The major number of partitionable md devices ("mdp" in the block part of
// "/proc/devices"), read once per process; -1 when unknown.
int MdpMajor()
{
    static int major = -1;
    static std::once_flag once;
    std::call_once(once, [] {
        qvx::File fp(fopen("/proc/devices", "re"));
        if (!fp) {
            return;
        }
        char line[128];
        bool block = false;
        while (fgets(line, sizeof line, fp.get()) != nullptr) {
            // Lines before the block header are character devices, so a name there is never
            // matched.
            if (strncmp(line, "Block devices:", 14) == 0) {
                block = true;
                continue;
            }
            int n = 0;
            char name[64];
            if (block && sscanf(line, "%d %63s", &n, name) == 2 && strcmp(name, "mdp") == 0) {
                major = n;
                return;
            }
        }
    });
    return major;
}

}  // namespace

uint64_t SysComponentSizeKiB(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return 0;
    }
    char path[64];
    unsigned minor = minor(st.st_rdev);
    if (static_cast<int>(major(st.st_rdev)) == MdpMajor()) {
        // Partitionable devices use the minor shifted right by six bits, e.g. minor 130 gives
        // md_d2; others use the minor as is, e.g. minor 3 gives md3.
        snprintf(path, sizeof path, "/sys/block/md_d%u/md/component_size", minor >> 6);
    } else {
        snprintf(path, sizeof path, "/sys/block/md%u/md/component_size", minor);
    }
    qvx::File fp(fopen(path, "re"));
    char text[51];
    if (!fp || fgets(text, sizeof text, fp.get()) == nullptr) {
        return 0;
    }
    return strtoull(text, nullptr, 10);
}

}  // namespace storage_md
