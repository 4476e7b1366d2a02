/*
 * Tests the config-upgrade runner, which walks two null-terminated step tables (update rows gated
 * by a saved build number, and migrate rows) and picks rows by threshold and boot event. Recording
 * copies of both tables replace every step with Record, which appends its number to g_calls and
 * fails on demand through g_failing, so each test can read which rows ran and in what order. SetUp
 * clears that shared state before each test, and each case loop clears g_calls again. Other tests
 * compare the real tables row by row, run the real steps against an appliance file tree and its
 * syslog, and check UPDTExecute exit codes.
 */
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appliance.h"
#include "core/conf.h"
#include "qvx/config_tables.h"
#include "updater/config.h"

namespace {

using qvxtest::ApplianceTest;
using Rows = std::vector<ConfigUpgradeStep>;

// Short names for the three boot events that rows are tagged with; kService is also passed
// directly as the event mask to RunConfigStepsTables.
constexpr uint32_t kNet = UPDT_EVENT_BEFORE_NETWORK_START;
constexpr uint32_t kSpace = UPDT_EVENT_BEFORE_SPACE_ASSEMBLE;
constexpr uint32_t kService = UPDT_EVENT_BEFORE_SERVICE_START;

// Both tables as the migration defines them, row by row.
const Rows kUpdateRows = {
    {0, UpdateUnlinkManUtil, kService},
    {0, UpdateUnlinkOldPHPConf, kService},
    {0, UpdateCrondConf, kService},
    {0, UpdateTimeZone, kService},
    {2170, UpdateServerCaCert, kService},
    {2173, UpdateBkpConf, kService},
    {2177, UpdateApacheAltPortConf, kService},
    {2178, UpdateEventPassToCrypted, kService},
    {2198, UpdateSmbPasswd, kService},
    {2201, UpdateRemovePackageRcScripts, kService},
    {2205, UpdateEventPassCrypted, kService},
    {2205, UpdateSmsPasswd, kService},
    {2520, UpdateNtpToNtpd, kService},
    {2532, UpdateSnmpdConf, kService},
    {2534, UpdateRecycleBinConf, kService},
    {2558, UpdateBackupMailConf, kService},
    {2615, UpdateNtpdToNtpClient, kService},
    {2615, UpdateDomainDns, kService},
    {2636, UpdateDDNSConf, kService},
    {3199, UpdateNtpConf, kService},
    {3134, UpdateSmartTaskToScheduler, kService},
    {3142, UpdateGuestNetConf, kService},
    {3157, UpdateNsswitchConf, kService},
    {3174, UpdatePoweroffTask, kService},
    {3174, UpdateTftpServiceConf, kService},
    {3186, UpdateRemoveSmbMaxProtocol, kService},
    {3187, UpdateBackupSchedToTask, kService},
    {3202, UpdateBackupSchedCommand, kService},
};
// Unlike the update table, the migrate rows mix all three events, so each boot event selects a
// different subset of this table.
const Rows kMigrateRows = {
    {0, MigrateSetConfigureToNo, kSpace},
    {0, MigrateNop, kService},
    {0, MigrateCheckInfoMaxLanPort, kNet},
    {0, MigrateCheckDomainConf, kSpace},
    {0, MigrateCheckPciWifi, kNet},
    {0, MigrateCheckSataDeepSleep, kService},
    {0, MigrateRemoveSmbMaxProtocol, kService},
};

// Recording steps: update row n records n, migrate row n records 100 + n.
std::vector<int> g_calls;
// Numbers whose recorded step returns -1; it is empty unless a test fills it.
std::set<int> g_failing;

// The template argument N is both what the step records and the key looked up in g_failing, so
// each row has its own function pointer that can be told apart.
template <int N>
int Record()
{
    g_calls.push_back(N);
    return g_failing.count(N) != 0 ? -1 : 0;
}

template <int Base, size_t... I>
Rows Recording(const Rows& rows, std::index_sequence<I...>)
{
    // The index_sequence count must equal rows.size(): 28 and 7 here. A smaller count drops rows,
    // and a larger one reads past the vector.
    Rows out = {{rows[I].threshold, Record<Base + static_cast<int>(I)>, rows[I].event}...};
    out.push_back({0, nullptr, UPDT_EVENT_ALL});
    return out;
}

const Rows kRecUpdate = Recording<0>(kUpdateRows, std::make_index_sequence<28>());
const Rows kRecMigrate = Recording<100>(kMigrateRows, std::make_index_sequence<7>());
// Holds raw pointers into the two vectors, which stay valid only because those vectors are never
// changed after this point.
const UPDT_CONFIG_TABLES kRecTables = {kRecUpdate.data(), kRecMigrate.data()};

// Inclusive on both ends, so Range(0, 3) is {0, 1, 2, 3} and Range(19, 27) has nine numbers.
std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(i);
    }
    return v;
}

std::vector<int> Cat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Resetting the globals here keeps calls or failures set by an earlier test from leaking into the
// next one.
class ConfigTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        g_calls.clear();
        g_failing.clear();
    }
};

TEST_F(ConfigTest, TablesHoldEveryStepInItsOrder)
{
    struct {
        const ConfigUpgradeStep* table;
        const Rows& expected;
    } tables[] = {{gConfigUpdateSteps, kUpdateRows}, {gConfigMigrateSteps, kMigrateRows}};
    for (const auto& [table, expected] : tables) {
        size_t n = 0;
        // Counts rows up to the null-step terminator. ASSERT_LT stops the loop before expected[n]
        // would be indexed past its end.
        for (; table[n].step != nullptr; ++n) {
            ASSERT_LT(n, expected.size());
            EXPECT_EQ(table[n].threshold, expected[n].threshold) << n;
            EXPECT_EQ(table[n].step, expected[n].step) << n;
            EXPECT_EQ(table[n].event, expected[n].event) << n;
        }
        EXPECT_EQ(n, expected.size());
        EXPECT_EQ(table[n].threshold, 0u);
        EXPECT_EQ(table[n].event, static_cast<uint32_t>(UPDT_EVENT_ALL));
    }
    EXPECT_EQ(gConfigTables.update, gConfigUpdateSteps);
    EXPECT_EQ(gConfigTables.migrate, gConfigMigrateSteps);
}

TEST_F(ConfigTest, BuildAndEventChooseTheSteps)
{
    const std::vector<int> none;
    struct Case {
        const char* version;
        const char* event;
        // both is nonzero when the migrate table runs after the update table; with 0 only update
        // rows (0-27) can appear.
        int both;
        int result;
        std::vector<int> calls;
    } cases[] = {
        {"buildnumber=3200\n", "before_service_start", 1, 0, {0, 1, 2, 3, 27, 101, 105, 106}},
        {"buildnumber=3200\n", "before_network_start", 1, 0, {102, 104}},
        {"buildnumber=3200\n", "before_space_assemble", 1, 0, {100, 103}},
        {"buildnumber=3200\n", "before_scemd_start", 1, 0, none},
        // Every threshold is at least 2170: the whole first table, in table order.
        {"buildnumber=2170\n", "all", 0, 0, Range(0, 27)},
        {"buildnumber=2170\n", "all", 1, 0, Cat(Range(0, 27), Range(100, 106))},
        // A threshold equal to the build still runs.
        {"buildnumber=\"3134\"\n", "all", 0, 0, Cat(Range(0, 3), Range(19, 27))},
        {"buildnumber=3203\n", "before_service_start", 0, 0, {0, 1, 2, 3}},
        {"buildnumber=0\n", "all", 1, -1, none},
        {"buildnumber=abc\n", "all", 1, -1, none},
        {"buildnumber=\n", "all", 1, -1, none},
        {"majorversion=4\n", "all", 1, -1, none},
        {"buildnumber=3200\n", "ALL", 1, -1, none},
        {"buildnumber=3200\n", "before_boot", 1, -1, none},
    };
    for (const Case& c : cases) {
        WriteFile("/tmp/VERSION", c.version);
        g_calls.clear();
        EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, "/tmp/VERSION", c.event, c.both), c.result)
            << c.version << c.event;
        EXPECT_EQ(g_calls, c.calls) << c.version << c.event;
    }
    std::string log = SyslogText();
    EXPECT_NE(log.find("Original version number before upgrade: 3200, event: before_service_start"), std::string::npos);
    EXPECT_NE(log.find("bad original version number: abc, event: all"), std::string::npos);
    EXPECT_NE(log.find("failed to get buildnumber from /tmp/VERSION"), std::string::npos);
    EXPECT_NE(log.find("bad parameters: ALL"), std::string::npos);
    // 3202 is the threshold of row 27, the only build-gated row that ran at build 3200.
    EXPECT_NE(log.find("update config for version: 3202"), std::string::npos);
}

TEST_F(ConfigTest, FailingStepDoesNotStopTheWalk)
{
    WriteFile("/tmp/VERSION", "buildnumber=3200\n");
    g_failing = {2, 27, 105};
    // Rows 2, 27 and 105 fail, yet every later matching row still runs. Any failure makes the
    // whole call return -1.
    EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, "/tmp/VERSION", "before_service_start", 1), -1);
    EXPECT_EQ(g_calls, (std::vector<int>{0, 1, 2, 3, 27, 101, 105, 106}));
    EXPECT_NE(SyslogText().find("failed to update config for version: 3200"), std::string::npos);

    g_failing = {27};
    // Takes the build and event mask directly instead of reading a VERSION file; the result
    // depends only on whether a step failed.
    EXPECT_EQ(qvx::updater::RunConfigStepsTables(&kRecTables, 3200, kService, 1), -1);
    g_failing.clear();
    EXPECT_EQ(qvx::updater::RunConfigStepsTables(&kRecTables, 3200, kService, 1), 0);
}

TEST_F(ConfigTest, BadParametersRunNothing)
{
    WriteFile("/tmp/VERSION", "buildnumber=3200\n");
    EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, nullptr, "all", 1), -1);
    EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, "", "all", 1), -1);
    EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, "/tmp/VERSION", nullptr, 1), -1);
    // A missing file is rejected like a null or empty path, and in each case no step is called.
    EXPECT_EQ(qvx::updater::DoConfigUpgradeTables(&kRecTables, "/tmp/no-VERSION", "all", 1), -1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_NE(SyslogText().find("bad parameters"), std::string::npos);
    EXPECT_EQ(UPDTRunConfigStep(nullptr, 3200, UPDT_EVENT_ALL), -1);
}

// The real tables: a boot event runs the threshold-0 rows, the build-gated
// rows at or above the saved build and the boot rows of its event, and
// nothing else. Each item below is what one row changes; an event leaves the
// items of every other row as they were.
TEST_F(ConfigTest, BootEventsRunTheirRealStepsOnly)
{
    // All the items keyed in this file are read and written through TLIBCFileGetKeyValue and
    // TLIBCFileSetKeyValue.
    const std::string info = "/etc/tenvinfo.conf";
    const std::string kept = "0 0 * * * root /usr/tenv/bin/report\n";
    const std::string smb = "[global]\n\tworkgroup=HOME\n\tsecurity=user\n\tmax protocol=smb2\n";
    struct Item {
        std::string path;
        std::string key;  // "": the whole file ("<none>" when missing)
        std::string before;
        std::string after;  // when its row runs
        const char* event;  // of its row; "" for a row gated out by the build
    };
    const std::vector<Item> items = {
        {"/usr/tenv/etc/manutil.conf", "", "x\n", "<none>", "before_service_start"},
        {"/usr/tenv/etc/php.ini", "", "x\n", "<none>", "before_service_start"},
        {"/etc/crontab", "", "0 3 * * * root /usr/bin/vacuumdb -a\n" + kept, kept, "before_service_start"},
        {info, "sata_deep_sleep_en", "yes", "", "before_service_start"},
        {"/usr/tenv/etc/smb.conf", "max protocol", "smb2", "", "before_service_start"},
        {"/usr/tenv/etc.defaults/smb.conf", "max protocol", "smb2", "", "before_service_start"},
        {"/usr/tenv/apache/conf/server-ca.crt", "", "CERT\n", "", ""},  // row 4, 2170 < 3200
        {info, "configured", "yes", "no", "before_space_assemble"},
        {info, "maxlanport", "4", "2", "before_network_start"},
        {"/etc/sysconfig/network-scripts/ifcfg-wlan0", "", "DEVICE=wlan0\n", "<none>", "before_network_start"},
    };
    auto current = [](const Item& item) {
        if (item.key.empty()) {
            return PathExists(item.path) ? ReadFile(item.path) : std::string("<none>");
        }
        char buf[256] = "";
        // The smb branch turns a zero return from GetSectionValue into 1, so both branches treat
        // rc > 0 as found. A missing key reads as "", which is the after value for removed keys.
        int rc = item.path == "/etc/tenvinfo.conf"
                     ? TLIBCFileGetKeyValue(item.path.c_str(), item.key.c_str(), buf, sizeof(buf), 0)
                     : (TLIBCFileGetSectionValue(item.path.c_str(), "global", item.key.c_str(), buf, sizeof(buf)) == 0);
        return rc > 0 ? std::string(buf) : std::string();
    };
    // Log lines of the rows, in table order; MigrateNop leaves no trace.
    const std::vector<std::pair<std::string, std::vector<std::string>>> logs = {
        {"before_service_start",
         {"UpdateUnlinkManUtil, err: 0", "UpdateUnlinkOldPHPConf, err: 0", "UpdateCrondConf", "update zoneinfo: UTC",
          "update config for version: 3202"}},
        {"before_space_assemble",
         {"[MigrateSetConfigureToNo] Success to set", "[MigrateCheckDomainConf] Skip removing domain config"}},
        {"before_network_start", {"[MigrateCheckInfoMaxLanPort] Success !"}},
        {"before_scemd_start", {}},
    };
    for (const auto& [event, lines] : logs) {
        SCOPED_TRACE(event);
        ResetAppliance();
        WriteFile("/etc/saved/VERSION", "buildnumber=\"3200\"\n");
        // ResetAppliance runs first in each pass, so every event starts from the same files.
        TLIBCFileSetKeyValue("/etc.defaults/tenvinfo.conf", "maxlanport", "2", "%s=\"%s\"\n");
        WriteFile("/usr/tenv/etc.defaults/smb.conf", smb);
        WriteFile("/usr/tenv/etc/smb.conf", smb);
        for (const Item& item : items) {
            if (item.key.empty()) {
                WriteFile(item.path, item.before);
            } else if (item.path == info) {
                TLIBCFileSetKeyValue(info.c_str(), item.key.c_str(), item.before.c_str(), "%s=\"%s\"\n");
            }
        }
        EXPECT_EQ(UPDTDoConfigUpgrade("/etc/saved/VERSION", event.c_str(), 1), 0);
        for (const Item& item : items) {
            // An item's event of "" never equals a real event, so the build-gated certificate must
            // stay unchanged in every pass.
            EXPECT_EQ(current(item), event == item.event ? item.after : item.before) << item.path << " " << item.key;
        }
        const std::string log = SyslogText();
        size_t at = 0;
        for (const std::string& line : lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << " (in table order)\n" << log;
            // Each line is searched from the last match, which checks table order. A missing line
            // keeps the old position so the lines after it are still checked.
            at = found == std::string::npos ? at : found;
        }
        for (const auto& [other, otherLines] : logs) {
            // Lines that belong to any other event must not appear at all, which shows that the
            // event filter kept those rows from running.
            for (const std::string& line : other == event ? std::vector<std::string>{} : otherLines) {
                EXPECT_EQ(log.find(line), std::string::npos) << line;
            }
        }
        // Row 19 has threshold 3199, below the saved build, so its log line must be absent in
        // every pass.
        EXPECT_EQ(log.find("update config for version: 3199"), std::string::npos) << "row 19 runs only up to 3199";
    }
}

TEST_F(ConfigTest, ExecuteSucceedsOnlyOnExitZero)
{
    struct {
        const char* cmd;
        int result;
        const char* logged;
    } cases[] = {
        {"exit 0", 0, nullptr},
        {"exit 3", -1, "failed to execute cmd=[exit 3], ret = 3"},
        {"kill -9 $$", -1, "failed to execute cmd=[kill -9 $$], ret = 137"},
        {nullptr, -1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UPDTExecute(c.cmd), c.result) << (c.cmd ? c.cmd : "NULL");
        if (c.logged != nullptr) {
            EXPECT_NE(SyslogText().find(c.logged), std::string::npos) << c.logged;
        }
    }
}

}  // namespace
