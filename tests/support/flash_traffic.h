// What the kernel double saw happen to each MTD partition during a run, from
// its record: requests, and the bytes read and written in passes (a pass is
// a sweep that starts at the partition's first byte: a backup, a write, a
// verification, a checksum).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kdouble.h"

namespace qvxtest {

struct MtdTraffic {
    int erases = 0;
    int unlocks = 0;
    int locks = 0;
    int partitionRequests = 0;
    int fisRequests = 0;
    long readPasses = 0;
    long readBytes = 0;
    long writePasses = 0;
    long writeBytes = 0;
    int failedCalls = 0;  // requests, reads and writes that failed
};

// Keyed by device path ("/dev/mtd2").
std::map<std::string, MtdTraffic> FlashTraffic(const std::vector<KdRecord>& records);

}  // namespace qvxtest
