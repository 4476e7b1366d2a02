/*
 * Prepares the system disk for update runs. A fake sfdisk answer describes the system partition,
 * and /dev/sda1 becomes an ext2 image built from a scratch tree. The partition's contents are read
 * back through a read-only mount that lasts only for one listing.
 */
#include "system_disk.h"

#include <cstdio>

#include "appliance.h"

namespace qvxtest {

bool PrepareSystemDisk()
{
    // With -uS the fields are 512-byte sectors: 1000000 sectors (63 to 1000062) make the 500000
    // KB.
    ApplianceTest::SetToolAnswer("sfdisk", "/dev/hda1            63    1000062    1000000  83  Linux\n", 0,
                                 "-l -uS -N1 /dev/hda");
    const std::string tree = "/tmp/qvx-sysroot";
    ApplianceTest::WriteFile(tree + "/etc.defaults/VERSION", ApplianceTest::ReadFile("/etc.defaults/VERSION"));
    ApplianceTest::WriteFile(tree + "/.tenv/patch/.keep", "");
    // mke2fs -d copies the scratch tree into a new 64M filesystem on /dev/sda1.
    RunResult r = ApplianceTest::Run({"/sbin/mke2fs", "-q", "-F", "-t", "ext2", "-d", tree, "/dev/sda1", "64M"});
    // The scratch tree is removed whether or not the image was made.
    ApplianceTest::Run({"/bin/rm", "-rf", tree});
    if (r.exitCode != 0) {
        fprintf(stderr, "cannot make the system partition /dev/sda1: %s\n", r.err.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> SystemPartitionListing(const std::string& folder)
{
    std::vector<std::string> lines;
    const std::string mnt = "/tmp/qvx-sda1";
    ApplianceTest::Run({"/bin/mkdir", "-p", mnt});
    if (ApplianceTest::Run({"/bin/mount", "-o", "ro", "/dev/sda1", mnt}).exitCode != 0) {
        return lines;
    }
    RunResult ls = ApplianceTest::Run({"/bin/ls", "-l", mnt + folder});
    // Unmounted right after the listing, so the code under test finds the partition unmounted.
    ApplianceTest::Run({"/bin/umount", mnt});
    size_t pos = 0;
    while (pos < ls.out.size()) {
        size_t nl = ls.out.find('\n', pos);
        std::string line = ls.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? ls.out.size() : nl + 1;
        // The "total" line of ls and empty lines are not entries.
        if (!line.empty() && line.rfind("total", 0) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace qvxtest
