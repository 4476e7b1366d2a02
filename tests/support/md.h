// Test access to the appliance's md model (sim/tools/usr/tenv/bin/qvxsim-md,
// the one writer the hooks, the tests and the fake mdadm share): arrays as
// the kernel double answers them, members in /sys/block/mdN/md/dev-X, the
// superblocks "mdadm -E" prints, disks and partitions in /sys/block and
// /proc/partitions. Every change is a test failure when the writer refuses.
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

class MdSim {
public:
    // Adds or changes array mdN. Keys (the kernel's view): level (0 1 5 6 10,
    // -1 linear), major, minor (superblock version), size_kib (the facts'
    // size word), raid, active, spare, bytes (the block size; without it a
    // loop device behind the node answers), component_size (sysfs, KiB),
    // status (RAID10 kernel status word 0 1 2), running, done, total (resync).
    static void Array(int md, const std::vector<std::string>& keys = {});
    // A member: state as sysfs gives it ("in_sync", "faulty", "spare" ...),
    // slot "none" or a number.
    static void Member(int md, const std::string& dev, const std::string& state, const std::string& slot);
    // The kernel forgets the array (its node stays).
    static void Stop(int md);
    static bool Exists(int md);

    // DEV's superblock. Keys: version (1.2, 0.90), uuid, md, level ("raid1"
    // ...), raid, role (a number or "spare"), events, host.
    static void Superblock(const std::string& dev, const std::vector<std::string>& keys = {});
    static bool HasSuperblock(const std::string& dev);

    // A disk (sectors) in /sys/block and /proc/partitions, and its partitions.
    static void Disk(const std::string& name, unsigned long long sectors);
    static void Partition(const std::string& disk, int n, unsigned long long sectors);
};

}  // namespace qvxtest
