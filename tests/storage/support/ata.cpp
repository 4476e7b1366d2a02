/*
 * Reads and writes the kernel double's model file for each disk name under
 * /var/lib/qvx-kdouble/ata, and overwrites the proc_name of the SCSI host above a disk's sysfs
 * entry.
 */
#include "ata.h"

#include <gtest/gtest.h>

#include <glob.h>

#include "appliance.h"

namespace qvxtest {

namespace {

std::string ModelPath(const std::string& name) { return "/var/lib/qvx-kdouble/ata/" + name; }

}  // namespace

void AtaSim::Model(const std::string& name, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) {
        text += l + "\n";
    }
    ASSERT_TRUE(ApplianceTest::WriteFile(ModelPath(name), text, 0666));
}

std::string AtaSim::ModelText(const std::string& name) { return ApplianceTest::ReadFile(ModelPath(name)); }

void AtaSim::Driver(const std::string& name, const std::string& text)
{
    // The pattern climbs two levels from the block device to its host; only the first match is
    // written, and the assertion returns when nothing matches, before gl_pathv is read.
    std::string pattern = "/sys/block/" + name + "/device/../../scsi*/proc_name";
    glob_t g{};
    ASSERT_EQ(glob(pattern.c_str(), 0, nullptr, &g), 0) << pattern;
    std::string path = g.gl_pathv[0];
    globfree(&g);
    ASSERT_TRUE(ApplianceTest::WriteFile(path, text));
}

}  // namespace qvxtest
