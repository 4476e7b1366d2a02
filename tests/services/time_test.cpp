// The time zone, kept in four places that must agree, and single lines of the
// NTP daemon's configuration.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "at_once.h"
#include "core/conf.h"
#include "core/err.h"
#include "full_fs.h"
#include "kdouble.h"
#include "lock_holder.h"
#include "services/power.h"
#include "services/time.h"
#include "updater/config.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;

constexpr int kSettingsEx = TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB;

class TimeTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        // The process's zone is the one of "/etc/localtime".
        unsetenv("TZ");
        tzset();
    }
    static std::string Setting(const char* key)
    {
        char value[256] = {};
        TLIBCFileGetKeyValue(TLIBC_INFO_FILE, key, value, sizeof(value), 0);
        return value;
    }
};

TEST_F(TimeTest, NtpLines)
{
    const std::string conf = "# ntp\nserver a.pool\nserver b.pool prefer\ndriftfile /var/x\n# server commented\n";
    struct Case {
        const char* match;
        const char* line;
        std::string after;
    } cases[] = {
        {"prefer", "server c.pool prefer",
         "# ntp\nserver a.pool\nserver c.pool prefer\ndriftfile /var/x\n"
         "# server commented\n"},
        {"fudge", "fudge 127.127.1.0 stratum 10", conf + "fudge 127.127.1.0 stratum 10\n"},
        {"server", nullptr, "# ntp\ndriftfile /var/x\n# server commented\n"},
        {"logfile", nullptr, conf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        WriteFile(TENV_NTP_CONF, conf);
        EXPECT_EQ(TENVNtpConfUpdate(c.match, c.line), 0);
        EXPECT_EQ(ReadFile(TENV_NTP_CONF), c.after);
    }
    // A long line is found and replaced like any other.
    std::string longLine = "server " + std::string(300, 'x') + " prefer";
    WriteFile(TENV_NTP_CONF, longLine + "\n");
    EXPECT_EQ(TENVNtpConfUpdate("prefer", "server d prefer"), 0);
    EXPECT_EQ(ReadFile(TENV_NTP_CONF), "server d prefer\n");

    for (auto [match, line] : {std::pair<const char*, const char*>{nullptr, "x"},
                               {"", "server e"},
                               {"server\n", "server e"},
                               {"server", "server e\nserver f"}}) {
        WriteFile(TENV_NTP_CONF, conf);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNtpConfUpdate(match, line), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ReadFile(TENV_NTP_CONF), conf);
    }
}

// Two writers of ntp.conf at once: one replacing its 30 server lines while
// the other adds 30, and the migration's NTP step (which keeps one server)
// while the other adds lines of its own. Each holds the file from its read
// through its write, so no line of the other is lost.
TEST_F(TimeTest, NtpLinesOfTwoWritersAtOnceAreAllKept)
{
    constexpr int kLines = 30;
    auto line = [](const char* kind, int i) { return std::string(kind) + std::to_string(i) + ".pool"; };
    // The other writer: adds its 30 lines; the number that failed.
    auto add = [&](const char* kind) {
        int failed = 0;
        for (int i = 0; i < kLines; ++i) {
            failed += TENVNtpConfUpdate(line(kind, i).c_str(), line(kind, i).c_str()) != 0;
        }
        return failed;
    };
    auto count = [](const std::string& text, const std::string& l) {
        size_t n = 0;
        for (size_t at = text.find(l + "\n"); at != std::string::npos; at = text.find(l + "\n", at + 1)) {
            n += at == 0 || text[at - 1] == '\n';
        }
        return n;
    };
    std::string servers;
    for (int i = 0; i < kLines; ++i) {
        servers += line("server a", i) + "\n";
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WriteFile(TENV_NTP_CONF, servers);
        EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
            if (p == 1) {
                return add("server b");
            }
            int failed = 0;
            for (int i = 0; i < kLines; ++i) {
                failed += TENVNtpConfUpdate(line("a", i).c_str(), (line("server a", i) + " iburst").c_str()) != 0;
            }
            return failed;
        }));
        const std::string text = ReadFile(TENV_NTP_CONF);
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(count(text, line("server a", i) + " iburst"), 1u) << i;
            EXPECT_EQ(count(text, line("server b", i)), 1u) << i;
        }

        WriteFile(TENV_NTP_CONF, "server a0.pool prefer\n" + servers);
        unlink("/tmp/added");
        // The step runs again and again until the other has added its lines.
        EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
            if (p == 0) {
                const int failed = add("restrict b");
                WriteFile("/tmp/added", "");
                return failed;
            }
            do {
                UpdateNtpConf();
            } while (!PathExists("/tmp/added"));
            return 0;
        }));
        const std::string kept = ReadFile(TENV_NTP_CONF);
        EXPECT_EQ(count(kept, "server a0.pool prefer"), 1u);
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(count(kept, line("restrict b", i)), 1u) << i;
        }
    }
}

// On a full file system the appended line fails whole: the NTP daemon never
// reads a cut one.
TEST_F(TimeTest, FailedNtpAppendLeavesTheFileAsItWas)
{
    std::string conf = "# ntp\n";
    while (conf.size() < 4000) {
        conf += "server " + std::to_string(conf.size()) + ".pool.example\n";
    }
    qvxtest::OnFullFileSystem(TENV_NTP_CONF, conf);
    const std::string line = "server time.example iburst # " + std::string(300, 'x');
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVNtpConfUpdate("time.example", line.c_str()), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_WRITE);
    EXPECT_EQ(ReadFile(TENV_NTP_CONF), conf);
}

TEST_F(TimeTest, ZoneGet)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "timezone", "Asia/Tokyo", "%s=\"%s\"\n"), 1);
    int needed = 0;
    EXPECT_EQ(TENVZoneGet(nullptr, 0, &needed), 0);
    EXPECT_EQ(needed, 11);
    char buf[11];
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVZoneGet(buf, 10, &needed), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BUF_TOO_SMALL);
    EXPECT_EQ(TENVZoneGet(buf, 11, &needed), 0);
    EXPECT_STREQ(buf, "Asia/Tokyo");
    EXPECT_EQ(TENVZoneGet(nullptr, 5, &needed), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVZoneGet(buf, 11, nullptr), -1);
    ASSERT_EQ(TLIBCFileRemoveKey(TLIBC_INFO_FILE, "timezone"), 1);
    EXPECT_EQ(TENVZoneGet(buf, 11, &needed), -1);
    // The settings lock is given back on every path.
    EXPECT_TRUE(qvxtest::FreeForOthers(kSettingsEx));
}

TEST_F(TimeTest, ZoneSetInstallsTheZoneEverywhere)
{
    struct Case {
        const char* zone;
        const char* tz;  // "/etc/TZ" afterwards
        const char* utc;
        int minutesWest;
    } cases[] = {
        // Taipei and London kept daylight-saving time once: their files mark it.
        {"Asia/Taipei", "CST-8\n", "true", -480},
        {"UTC", "UTC0\n", "false", 0},
        {"America/New_York", "EST5EDT,M3.2.0,M11.1.0\n", "true", 300},
        {"Europe/London", "GMT0BST,M3.5.0/1,M10.5.0\n", "true", 0},
        // A zone the list leaves out: "/etc/TZ" stays as it was.
        {"Etc/GMT-8", "OLD\n", "false", -480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ResetAppliance();
        WriteFile(TENV_TZ_FILE, "OLD\n");
        KDouble::ClearRecords();
        EXPECT_EQ(TENVZoneSet(c.zone), 1);
        std::string zoneFile = std::string(TENV_ZONEINFO_DIR) + c.zone;
        struct stat st {};
        ASSERT_EQ(lstat(TENV_LOCALTIME, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadFile(TENV_LOCALTIME), ReadFile(zoneFile));
        EXPECT_EQ(Setting("timezone"), c.zone);
        EXPECT_EQ(ReadFile(TENV_TZ_FILE), c.tz);
        EXPECT_EQ(ReadFile(TENV_CLOCK_FILE),
                  std::string("ZONE=Timezone/") + c.zone + "\nUTC=" + c.utc + "\nARC=false\n");
        EXPECT_FALSE(PathExists(TENV_CLOCK_TMP));
        auto calls = KDouble::Records("settimeofday");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Key("minuteswest"), std::to_string(c.minutesWest));
        EXPECT_EQ(calls[0].Key("sec"), "");
        int dst = -1;
        EXPECT_EQ(TENVZoneIsDayLightSaving(&dst), 0);
        EXPECT_EQ(dst, std::string(c.utc) == "true" ? 1 : 0);
        EXPECT_TRUE(qvxtest::FreeForOthers(kSettingsEx));
    }
    // The zone file the link pointed at before is untouched.
    EXPECT_NE(ReadFile("/usr/share/zoneinfo/Etc/UTC"), ReadFile(TENV_LOCALTIME));
}

// The setting is written first: on an /etc too full for it the call fails
// with nothing changed, never reports a zone the next boot would undo. The
// other three places take a page each, and free one. A zone file that cannot
// be put in place puts the setting back; a clock file that cannot be written
// fails the call with the other three places agreeing.
TEST_F(TimeTest, ZoneSetChangesAllFourPlacesOrNone)
{
    constexpr unsigned long kRoom = ~0UL;
    struct Row {
        unsigned long freeKiB;
        bool setAlready;   // the setting names the new zone already
        const char* rule;  // a fault of the kernel double, or nullptr
        int rc;
        size_t changed;  // how many of the four places hold the new zone
    };
    const Row rows[] = {
        {0, false, nullptr, -1, 0},
        {4, false, nullptr, -1, 0},
        {8, false, nullptr, 1, 4},
        {4, true, nullptr, 1, 4},
        {kRoom, false, "fail call=rename req=rename path=" TENV_LOCALTIME " errno=EIO", -1, 0},
        {kRoom, false, "fail call=rename req=rename path=" TENV_CLOCK_FILE " errno=EIO", -1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.freeKiB) + " KiB free" + (row.setAlready ? ", set already " : " ") +
                     (row.rule != nullptr ? row.rule : ""));
        ResetAppliance();
        ASSERT_EQ(TENVZoneSet("UTC"), 1);
        // A settings file of two pages, whose copy needs both.
        std::string info = ReadFile(TLIBC_INFO_FILE);
        for (int i = 0; info.size() < 6287 - 20; ++i) {
            info += "padding" + std::to_string(i) + "=\"" + std::string(40, 'p') + "\"\n";
        }
        ASSERT_TRUE(WriteFile(TLIBC_INFO_FILE, info));
        if (row.setAlready) {
            ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "timezone", "America/New_York", "%s=\"%s\"\n"), 1);
        }
        // The four places, the setting first, as each stands before and as
        // the new zone makes it.
        const std::vector<std::string> places = {TLIBC_INFO_FILE, TENV_LOCALTIME, TENV_TZ_FILE, TENV_CLOCK_FILE};
        std::vector<std::string> before;
        for (const std::string& place : places) {
            before.push_back(ReadFile(place));
        }
        if (row.freeKiB != kRoom) {
            qvxtest::OnNearlyFullFileSystem("/etc", row.freeKiB);
        }
        if (row.rule != nullptr) {
            KDouble::AddRule(row.rule);
        }
        EXPECT_EQ(TENVZoneSet("America/New_York"), row.rc);
        const bool settingNew = Setting("timezone") == "America/New_York";
        const bool localtimeNew =
            ReadFile(TENV_LOCALTIME) == ReadFile(std::string(TENV_ZONEINFO_DIR) + "America/New_York");
        const bool tzNew = ReadFile(TENV_TZ_FILE) == "EST5EDT,M3.2.0,M11.1.0\n";
        const bool clockNew = ReadFile(TENV_CLOCK_FILE) == "ZONE=Timezone/America/New_York\nUTC=true\nARC=false\n";
        EXPECT_EQ(
            (std::vector<bool>{settingNew, localtimeNew, tzNew, clockNew}),
            (std::vector<bool>{row.changed > 0 || row.setAlready, row.changed > 1, row.changed > 2, row.changed > 3}));
        if (row.changed == 0) {
            for (size_t i = 0; i < places.size(); ++i) {
                EXPECT_TRUE(ReadFile(places[i]) == before[i]) << places[i] << " changed";
            }
        }
        EXPECT_TRUE(qvxtest::FreeForOthers(kSettingsEx));
    }
    // No settings file at all: the setting is made.
    ResetAppliance();
    ASSERT_EQ(unlink(TLIBC_INFO_FILE), 0);
    EXPECT_EQ(TENVZoneSet("UTC"), 1);
    EXPECT_EQ(Setting("timezone"), "UTC");
}

// The board keeps the power-on times in UTC: a zone change sends them again
// with the new zone's offset, at every boot's zone set too. Board commands
// run in a child (whether the board has its serial line is kept for the
// life of a process).
TEST_F(TimeTest, ZoneChangeSendsThePowerOnTimesAgain)
{
    KDouble::SetClock(1768478400);  // 2026-01-15, winter in New York
    const TENV_POWER_SCHED monday{1, 2, 7, 30};
    ASSERT_EQ(TENVAutoPowerConfSet(0, 1, &monday), 1);
    auto board = [] {
        std::vector<std::string> times;
        for (const auto& r : KDouble::Records("ioctl", "POWERON_SET")) {
            times.push_back(r.Key("times"));
        }
        return times;
    };
    EXPECT_EQ(InChild([] { return TENVZoneSet("Asia/Taipei") == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(board(), std::vector<std::string>{"30:23:1"});  // Sunday 23:30 UTC
    KDouble::ClearRecords();
    EXPECT_EQ(InChild([] { return TENVZoneSet("America/New_York") == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(board(), std::vector<std::string>{"30:12:2"});
    // "/etc/localtime" changed behind the setting's back: the boot's zone
    // set puts the setting's zone back, and the board follows it.
    ASSERT_TRUE(WriteFile(TENV_LOCALTIME, ReadFile(std::string(TENV_ZONEINFO_DIR) + "Asia/Taipei")));
    KDouble::ClearRecords();
    EXPECT_EQ(InChild([] { return UpdateTimeZone() == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(board(), std::vector<std::string>{"30:12:2"});
    // A model without the board: the zone is set all the same.
    ASSERT_EQ(unlink("/dev/tenvbios"), 0);
    KDouble::ClearRecords();
    EXPECT_EQ(InChild([] { return TENVZoneSet("Asia/Taipei") == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(Setting("timezone"), "Asia/Taipei");
    EXPECT_TRUE(board().empty());
}

TEST_F(TimeTest, RefusedZonesChangeNothing)
{
    ASSERT_EQ(TENVZoneSet("Asia/Taipei"), 1);
    const std::string localtime = ReadFile(TENV_LOCALTIME), clock = ReadFile(TENV_CLOCK_FILE);
    const std::string info = ReadFile(TLIBC_INFO_FILE), tz = ReadFile(TENV_TZ_FILE);
    KDouble::ClearRecords();
    auto refused = [&](const char* zone) {
        SCOPED_TRACE(zone != nullptr ? zone : "NULL");
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVZoneSet(zone), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ReadFile(TENV_LOCALTIME), localtime);
        EXPECT_EQ(ReadFile(TENV_CLOCK_FILE), clock);
        EXPECT_EQ(ReadFile(TLIBC_INFO_FILE), info);
        EXPECT_EQ(ReadFile(TENV_TZ_FILE), tz);
        // Another process takes the settings lock at once.
        EXPECT_TRUE(qvxtest::FreeForOthers(kSettingsEx));
    };
    // Against the real zone folder: "Asia" is a folder there, no zone file.
    struct stat asia {};
    ASSERT_EQ(stat((std::string(TENV_ZONEINFO_DIR) + "Asia").c_str(), &asia), 0);
    ASSERT_TRUE(S_ISDIR(asia.st_mode));
    const char* const zones[] = {"../x", "Asia/../../../../etc/passwd", "..", "Asia/Nowhere", "", "Asia", nullptr};
    for (const char* zone : zones) {
        refused(zone);
    }
    // Zone files whose names hold control characters: a line feed would add a
    // line of its own to the clock file. A folder of its own keeps them out of
    // the machine's zone folder.
    ASSERT_EQ(mount("qvx-zones", TENV_ZONEINFO_DIR, "tmpfs", 0, nullptr), 0) << strerror(errno);
    const std::string evil = "Evil\nUTC=true", odd = "Odd\x01zone";
    for (const std::string& name : {evil, odd}) {
        ASSERT_TRUE(WriteFile(TENV_ZONEINFO_DIR + name, localtime));
        refused(name.c_str());
    }
    EXPECT_TRUE(KDouble::Records("settimeofday").empty());
}

TEST_F(TimeTest, ZoneSetWaitsForTheSettingsLockAndGivesUp)
{
    qvxtest::Holder other(TLIBC_LOCK_TENVINFO | LOCK_SH | LOCK_NB);
    ASSERT_EQ(other.rc(), 0);
    EXPECT_EQ(TENVZoneSet("UTC"), -1);
    EXPECT_NE(SyslogText().find("TENVZoneSet("), std::string::npos);
    EXPECT_NE(ReadFile(TENV_CLOCK_FILE), "ZONE=Timezone/UTC\nUTC=false\nARC=false\n");
}

// The clock file goes through a private copy: a link at its fixed ".tmp"
// twin is neither followed nor written.
TEST_F(TimeTest, ClockFileTmpTwinIsNeverFollowed)
{
    ASSERT_EQ(symlink("/etc/victim", TENV_CLOCK_TMP), 0);
    WriteFile("/etc/victim", "keep\n");
    EXPECT_EQ(TENVZoneSet("UTC"), 1);
    EXPECT_EQ(ReadFile("/etc/victim"), "keep\n");
    EXPECT_EQ(ReadFile(TENV_CLOCK_FILE), "ZONE=Timezone/UTC\nUTC=false\nARC=false\n");
    EXPECT_TRUE(qvxtest::FreeForOthers(kSettingsEx));
}

TEST_F(TimeTest, DaylightSavingFlagReadsTheClockFile)
{
    int dst = 5;
    EXPECT_EQ(TENVZoneIsDayLightSaving(nullptr), -1);
    EXPECT_EQ(TENVZoneIsDayLightSaving(&dst), -1);  // no clock file
    EXPECT_EQ(dst, 0);
    WriteFile(TENV_CLOCK_FILE, "ZONE=Timezone/X\nUTC=TRUE\nARC=false\n");
    EXPECT_EQ(TENVZoneIsDayLightSaving(&dst), 0);
    EXPECT_EQ(dst, 1);
    WriteFile(TENV_CLOCK_FILE, "ZONE=Timezone/X\nUTC=yes\n");
    EXPECT_EQ(TENVZoneIsDayLightSaving(&dst), 0);
    EXPECT_EQ(dst, 0);
}

}  // namespace
