/*
 * Tallies, per device path, the kernel double's records of MTD partitions: requests by kind, bytes
 * moved, passes and failed calls.
 */
#include "flash_traffic.h"

namespace qvxtest {

std::map<std::string, MtdTraffic> FlashTraffic(const std::vector<KdRecord>& records)
{
    std::map<std::string, MtdTraffic> traffic;
    for (const KdRecord& r : records) {
        // Keeps any path that starts with "/dev/mtd", such as "/dev/mtd2".
        if (r.path.rfind("/dev/mtd", 0) != 0) {
            continue;
        }
        MtdTraffic& t = traffic[r.path];
        // A failed call counts only here, not toward bytes or requests.
        if (r.result < 0) {
            ++t.failedCalls;
            continue;
        }
        // Reading 64 KiB in four chunks starting at position 0 counts one pass and 65536 bytes.
        bool atStart = r.Key("pos") == "0";
        if (r.call == "read") {
            t.readBytes += r.out;
            t.readPasses += atStart && r.out > 0;
        } else if (r.call == "write") {
            t.writeBytes += r.in;
            t.writePasses += atStart && r.in > 0;
        } else if (r.request == "MEMERASE") {
            ++t.erases;
        } else if (r.request == "MEMUNLOCK") {
            ++t.unlocks;
        } else if (r.request == "MEMLOCK") {
            ++t.locks;
        } else if (r.request == "PARTITION") {
            ++t.partitionRequests;
        } else if (r.request == "FIS") {
            ++t.fisRequests;
        }
    }
    return traffic;
}

}  // namespace qvxtest
