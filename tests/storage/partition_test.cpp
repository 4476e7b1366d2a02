// Partitions through the appliance's sfdisk line: a real partitioned disk
// (the sim's sfdisk reads its table), the line's forms, the escaping of the
// disk name, and the known layouts with rows one sector off.
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "loopdev.h"
#include "storage/partition.h"

namespace {

using qvxtest::ApplianceTest;

class PartitionTest : public ApplianceTest {
protected:
    // The appliance's sfdisk line of partition n of /dev/sda.
    static void Line(int n, const PARTITION_ENTRY& p)
    {
        char line[128];
        snprintf(line, sizeof line, "/dev/sda%d %12llu %12llu %12llu  %x  Linux\n", n,
                 static_cast<unsigned long long>(p.start), static_cast<unsigned long long>(p.start + p.count - 1),
                 static_cast<unsigned long long>(p.count), p.id);
        SetToolAnswer("sfdisk", line, 0, "-l -uS -N" + std::to_string(n) + " /dev/sda");
    }
};

TEST_F(PartitionTest, ARealDiskThroughSfdisk)
{
    // A 5 GiB sparse disk with the layout of version 7.
    const uint64_t sectors = 5ull * 1024 * 1024 * 2;
    ASSERT_TRUE(qvxtest::MakeImage("/tmp/sda.img", sectors * 512));
    qvxtest::RunResult r = Run({"/.qvx-host/usr/sbin/sfdisk", "-q", "/tmp/sda.img"},
                               "label: dos\nstart=256, size=4980480, type=83\nstart=4980736, size=4194304, type=82\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    qvxtest::LoopDevice sda;
    ASSERT_TRUE(sda.Attach("/tmp/sda.img", "/dev/sda"));

    uint64_t start = 0;
    int id = 0;
    EXPECT_EQ(RCPartitionConfigs(1, "sda", &start, &id), 4980480);
    EXPECT_EQ(start, 256u);
    EXPECT_EQ(id, 0x83);
    EXPECT_EQ(RCPartitionConfigs(2, "/dev/sda", &start, &id), 4194304);
    EXPECT_EQ(start, 4980736u);
    EXPECT_EQ(id, 0x82);
    EXPECT_EQ(RCPartitionConfigs(3, "sda", &start, &id), -1);
    EXPECT_EQ(ToolCalls("sfdisk"),
              (std::vector<std::string>{"-l -uS -N1 /dev/sda", "-l -uS -N2 /dev/sda", "-l -uS -N3 /dev/sda"}));

    int version = 0;
    EXPECT_EQ(TENVPartitionCheckLayout("sda", 0, &version), 1);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(TENVPartitionCheckLayout("/dev/sda", 1, &version), 0);  // a RAID system has other ids
    WriteFile("/etc.defaults/tenvinfo.conf", "support_buildin_storage=\"yes\"\n");
    EXPECT_EQ(TENVPartitionCheckLayout("sda", 0, nullptr), 0);
}

TEST_F(PartitionTest, LineForms)
{
    struct Case {
        const char* out;
        int status;
        int64_t count;
        uint64_t start;
        int id;
    };
    const Case cases[] = {
        {"/dev/sda1 256 4980735 4980480 83 Linux\n", 0, 4980480, 256, 0x83},
        {"  /dev/sda1\t\t256 \t4980735\t4980480\tfd\tLinux raid autodetect\n", 0, 4980480, 256, 0xFD},
        {"/dev/sda1 256 4980735 4980480 83 \n", 0, 4980480, 256, 0x83},
        {"/dev/sda1 8589934592 8589934593 2 83 Linux\n", 0, 2, 8589934592ull, 0x83},
        {"/dev/sda1 256 4980735 4980480 83\n", 0, -1, 0, 0},  // the id ends the line
        {"/dev/sda1 256 4980735\n", 0, -1, 0, 0},
        {"/dev/sda1 * 256 4980735 4980480 83 Linux\n", 0, -1, 0, 0},  // a boot flag: not this form
        {"/dev/sda1 256 4980735 4980480 zz Linux\n", 0, -1, 0, 0},
        {"/dev/sda1 256 4980735 4980480 83 Linux\n", 1, -1, 0, 0},  // the tool failed
        {"", 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SetToolAnswer("sfdisk", c.out, c.status);
        uint64_t start = 0;
        int id = 0;
        EXPECT_EQ(RCPartitionConfigs(1, "sda", &start, &id), c.count) << c.out;
        if (c.count >= 0) {
            EXPECT_EQ(start, c.start) << c.out;
            EXPECT_EQ(id, c.id) << c.out;
        }
    }
    EXPECT_EQ(RCPartitionConfigs(0, "sda", nullptr, nullptr), -1);
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, nullptr, nullptr), -1);
}

TEST_F(PartitionTest, TheDiskNameIsOneWordOfTheCommand)
{
    SetToolAnswer("sfdisk", "/dev/x 1 2 2 83 Linux\n");
    ASSERT_EQ(chdir("/tmp"), 0);  // where the shell would make the file
    EXPECT_EQ(RCPartitionConfigs(1, "x' $(:>p)", nullptr, nullptr), 2);
    EXPECT_FALSE(PathExists("/tmp/p"));
    EXPECT_EQ(ToolCalls("sfdisk"), std::vector<std::string>{"-l -uS -N1 /dev/x' $(:>p)"});
    // A command that does not fit is refused, not cut.
    EXPECT_EQ(RCPartitionConfigs(1, "sdaaaaaaaaaaaaaaaaaaaaaaa", nullptr, nullptr), -1);
    EXPECT_EQ(ToolCalls("sfdisk").size(), 1u);
    // A disk name is one component of /dev: "../tmp/x" would have sfdisk
    // read a user's FIFO (and wait for good) or file.
    for (const char* name : {"../tmp/x", "/dev/../tmp/x", "..", "", "/dev/"}) {
        EXPECT_EQ(RCPartitionConfigs(1, name, nullptr, nullptr), -1) << name;
        EXPECT_EQ(TENVPartitionCheckLayout(name, 0, nullptr), 0) << name;
    }
    EXPECT_EQ(ToolCalls("sfdisk").size(), 1u);
}

TEST_F(PartitionTest, KnownLayoutsOnlyExactly)
{
    for (const PARTITION_LAYOUT& row : gPartitionLayout) {
        SCOPED_TRACE("version " + std::to_string(row.version) + " raid " + std::to_string(row.raid));
        ResetAppliance();
        WriteFile("/etc.defaults/tenvinfo.conf", row.buildinStorage ? "support_buildin_storage=\"yes\"\n" : "");
        Line(1, row.part1);
        Line(2, row.part2);
        int version = -1;
        EXPECT_EQ(TENVPartitionCheckLayout("sda", row.raid, &version), 1);
        EXPECT_EQ(version, row.version);
        EXPECT_EQ(TENVPartitionCheckLayout("sda", !row.raid, nullptr), 0);

        const PARTITION_ENTRY p1 = row.part1;
        const PARTITION_ENTRY p2 = row.part2;
        const std::pair<PARTITION_ENTRY, PARTITION_ENTRY> offByOne[] = {
            {p1, {p2.start + 1, p2.count, p2.id}},
            {p1, {p2.start, p2.count - 1, p2.id}},
            {{p1.start, p1.count + 1, p1.id}, p2},
            {p1, {p2.start, p2.count, p2.id ^ 1}},
        };
        for (const auto& [a, b] : offByOne) {
            Line(1, a);
            Line(2, b);
            EXPECT_EQ(TENVPartitionCheckLayout("sda", row.raid, nullptr), 0);
        }
    }
    // No second partition: no layout.
    ResetAppliance();
    Line(1, gPartitionLayout[0].part1);
    SetToolAnswer("sfdisk", "", 1, "-l -uS -N2 /dev/sda");
    EXPECT_EQ(TENVPartitionCheckLayout("sda", 0, nullptr), 0);
    EXPECT_NE(SyslogText().find("sda: dont contain partition [2]"), std::string::npos);
    EXPECT_EQ(TENVPartitionCheckLayout(nullptr, 0, nullptr), 0);
}

}  // namespace
