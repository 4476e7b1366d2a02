// The appliance's disk as an update run meets it on a flash appliance: the
// analysis asks the partition table for the size of the system partition,
// and the staging copies the new kernel, ramdisk, updater and version file
// onto the system partition /dev/sda1 for a later system migration.
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

// Answers the partition-table question with a system partition of 500000 KB
// (the fake sfdisk) and makes /dev/sda1 an ext2 image holding the installed
// version file and an empty "/.tenv/patch". false, with the reason on
// standard error, when the image cannot be made.
bool PrepareSystemDisk();

// "ls -l" lines of a folder of the system partition (mounted read-only for
// the look); empty when it cannot be mounted or the folder is missing.
std::vector<std::string> SystemPartitionListing(const std::string& folder);

}  // namespace qvxtest
