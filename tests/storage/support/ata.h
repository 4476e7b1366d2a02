// Test access to the kernel double's disk models (sim/kdouble/ata_disk.cpp):
// what a disk answers to identify and S.M.A.R.T. commands, and the SCSI host
// driver its sysfs entry names.
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

class AtaSim {
public:
    // Replaces the model of disk NAME ("sda") with these key=value lines
    // (model, serial, firmware, checksum, packet, enabled, power, attrs,
    // thresholds).
    static void Model(const std::string& name, const std::vector<std::string>& lines);
    // The model's lines as the double keeps them (sorted by key).
    static std::string ModelText(const std::string& name);
    // The first line of the disk's host proc_name, written as is.
    static void Driver(const std::string& name, const std::string& text);
};

}  // namespace qvxtest
