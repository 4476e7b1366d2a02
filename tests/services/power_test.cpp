// The power schedule: the file of power-on and power-off times, the power-on
// list handed to the board in UTC, the standby-power bits and the board's
// command codes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "kdouble.h"
#include "pty_line.h"
#include "services/power.h"
#include "settings.h"
#include "storage/bios.h"

// In the record's own (global) namespace, where the vector comparison finds it.
static bool operator==(const TENV_POWER_SCHED& a, const TENV_POWER_SCHED& b)
{
    return a.enabled == b.enabled && a.mask == b.mask && a.hour == b.hour && a.minute == b.minute;
}

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Default;
using qvxtest::KDouble;
using qvxtest::PtyLine;
using qvxtest::Setting;

using Entries = std::vector<TENV_POWER_SCHED>;

constexpr const char* kConf = TENV_POWER_SCHED_FILE;

class PowerTest : public ApplianceTest {
protected:
    // One list of the file, or {-1} when the read fails.
    static Entries Get(int bOff)
    {
        TENV_POWER_SCHED buf[TENV_BIOS_POWERON_MAX + 1] = {};
        int n = TENVAutoPowerConfGet(bOff, TENV_BIOS_POWERON_MAX + 1, buf);
        if (n < 0) {
            return {{255, 255, 255, 255}};
        }
        return Entries(buf, buf + n);
    }
    static int Set(int bOff, const Entries& e) { return TENVAutoPowerConfSet(bOff, int(e.size()), e.data()); }
    static int OpenFds()
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            n += KDouble::IsRecord(std::stoi(e.path().filename().string())) ? 0 : 1;
        }
        return n;
    }
    // The keys of each recorded request of that name on the BIOS device.
    static std::vector<std::string> Sent(const std::string& request, const std::vector<std::string>& keys)
    {
        std::vector<std::string> out;
        for (const auto& r : KDouble::Records("ioctl", request)) {
            std::string line;
            for (const auto& k : keys) {
                line += (line.empty() ? "" : " ") + k + "=" + r.Key(k);
            }
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(PowerTest, FileLinesAndRoundTrip)
{
    // Every day at 07:30, and Monday 23:59 disabled. An entry out of range
    // is written as it stands: cut to the fields' bits it would be another,
    // valid time (08:06 daily here).
    ASSERT_EQ(Set(0, {{1, 127, 7, 30}, {0, 2, 23, 59}}), 2);
    EXPECT_EQ(ReadFile(kConf), "[Power On schedule]\n25102110\n137019\n[Power Off schedule]\n");
    ASSERT_EQ(Set(1, {{3, 255, 40, 70}, {255, 255, 255, 255}}), 4);
    EXPECT_EQ(ReadFile(kConf),
              "[Power On schedule]\n25102110\n137019\n[Power Off schedule]\n"
              "67053638\n4294967295\n");
    EXPECT_EQ(Get(0), (Entries{{1, 127, 7, 30}, {0, 2, 23, 59}}));
    EXPECT_EQ(Get(1), (Entries{{3, 255, 40, 70}, {255, 255, 255, 255}}));

    // Reading unpacks whole bytes, skips other lines and stops at the next
    // section; the sections may come in any order.
    WriteFile(kConf, "# note\n[Power Off schedule]\n\nx\n16909060\n[Other]\n5\n[Power On schedule]\n25102110\n");
    EXPECT_EQ(Get(1), (Entries{{1, 2, 3, 4}}));
    EXPECT_EQ(Get(0), (Entries{{1, 127, 7, 30}}));
    TENV_POWER_SCHED one[1] = {};
    WriteFile(kConf, "[Power On schedule]\n1\n2\n");
    EXPECT_EQ(TENVAutoPowerConfGet(0, 1, one), 1);

    // 100 entries round-trip; 101 are refused and change nothing.
    Entries full;
    for (int i = 0; i < TENV_BIOS_POWERON_MAX; ++i) {
        full.push_back({1, static_cast<unsigned char>(1 << (i % 7)), static_cast<unsigned char>(i % 24),
                        static_cast<unsigned char>(i % 60)});
    }
    // The count is of both lists.
    ASSERT_EQ(Set(1, full), 102);
    EXPECT_EQ(Get(1), full);
    const std::string before = ReadFile(kConf);
    full.push_back({1, 1, 1, 1});
    TLIBCErrSetCode(0);
    EXPECT_EQ(Set(1, full), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(ReadFile(kConf), before);
    // The file is replaced, not written through a fixed scratch name.
    EXPECT_FALSE(PathExists("/tmp/power_sched.conf.tmp"));
    struct stat st {};
    ASSERT_EQ(stat(kConf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Two writers at once, one of each list: each list ends as its writer last
// wrote it, however their reads and writes of the whole file interleave.
TEST_F(PowerTest, TwoWritersOfTheTwoListsLoseNothing)
{
    constexpr int kRounds = 60;
    const auto writer = [](int bOff) {
        return [bOff] {
            for (int i = 0; i < kRounds; ++i) {
                const Entries e = {{1, 127, static_cast<unsigned char>(bOff * 12), static_cast<unsigned char>(i)}};
                if (Set(bOff, e) < 0) {
                    return 1;
                }
            }
            return 0;
        };
    };
    pid_t on = fork();
    if (on == 0) {
        _exit(writer(0)());
    }
    EXPECT_EQ(InChild(writer(1)), 0);
    int status = 0;
    ASSERT_EQ(waitpid(on, &status, 0), on);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Get(0), (Entries{{1, 127, 0, kRounds - 1}}));
    EXPECT_EQ(Get(1), (Entries{{1, 127, 12, kRounds - 1}}));
}

TEST_F(PowerTest, MissingFileAndSection)
{
    EXPECT_EQ(Get(0), Entries{});
    EXPECT_EQ(Get(1), Entries{});
    EXPECT_FALSE(PathExists(kConf));

    // Without the power-off section its read fails; setting the power-on list
    // then writes an empty one.
    WriteFile(kConf, "[Power On schedule]\n25102110\n");
    EXPECT_EQ(Get(1), (Entries{{255, 255, 255, 255}}));
    EXPECT_EQ(Set(0, {{1, 1, 0, 5}}), 1);
    EXPECT_EQ(ReadFile(kConf), "[Power On schedule]\n16842757\n[Power Off schedule]\n");
    EXPECT_EQ(Get(1), Entries{});
    EXPECT_EQ(Set(0, {}), 0);
    EXPECT_EQ(ReadFile(kConf), "[Power On schedule]\n[Power Off schedule]\n");
}

TEST_F(PowerTest, BadArgumentsAndUnreadableFile)
{
    TENV_POWER_SCHED e[1] = {{1, 1, 1, 1}};
    struct Case {
        int (*call)(TENV_POWER_SCHED*);
    } cases[] = {
        {[](TENV_POWER_SCHED* p) { return TENVAutoPowerConfGet(0, 0, p); }},
        {[](TENV_POWER_SCHED*) { return TENVAutoPowerConfGet(0, 5, nullptr); }},
        {[](TENV_POWER_SCHED* p) { return TENVAutoPowerConfSet(0, -1, p); }},
        {[](TENV_POWER_SCHED*) { return TENVAutoPowerConfSet(0, 1, nullptr); }},
    };
    for (const Case& c : cases) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.call(e), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    EXPECT_FALSE(PathExists(kConf));

    // A folder in the file's place cannot be read: the set fails and leaves it.
    ASSERT_EQ(mkdir(kConf, 0755), 0);
    ASSERT_TRUE(WriteFile(std::string(kConf) + "/keep", "x"));
    EXPECT_EQ(Get(0), (Entries{{255, 255, 255, 255}}));
    EXPECT_EQ(TENVAutoPowerConfSet(0, 1, e), -1);
    EXPECT_EQ(ReadFile(std::string(kConf) + "/keep"), "x");
}

// Everything that sends a board command runs in a child: whether the board
// has the serial line is kept for the life of a process.
TEST_F(PowerTest, PowerOnListToUtc)
{
    struct Case {
        const char* tz;
        Entries list;
        std::string times;  // minute:hour:mask of each entry the board gets
    } cases[] = {
        {"UTC-8", {{1, 1, 1, 0}, {1, 127, 12, 0}}, "00:17:64,00:04:127"},
        {"EST5", {{1, 64, 22, 0}, {0, 1, 5, 0}, {1, 2, 10, 59}}, "00:03:1,59:15:2"},
        {"IST-5:30", {{1, 2, 0, 10}, {1, 64, 23, 50}}, "40:18:1,20:18:64"},
        {"UTC+11:30", {{1, 64, 23, 0}}, "30:10:1"},
        // Daylight saving the whole year: the shift applies whatever the date.
        {"EST5EDT,0/0,J365/25", {{1, 64, 23, 30}}, "30:03:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        KDouble::ClearRecords();
        ASSERT_EQ(Set(0, c.list), int(c.list.size()));
        EXPECT_EQ(InChild([&] {
                      setenv("TZ", c.tz, 1);
                      return TENVAutoPowerOnSet() == 0 ? 0 : 1;
                  }),
                  0);
        EXPECT_EQ(
            Sent("POWERON_SET", {"count", "enabled", "times"}),
            std::vector<std::string>{"count=" + std::to_string(std::count(c.times.begin(), c.times.end(), ',') + 1) +
                                     " enabled=1 times=" + c.times});
        EXPECT_EQ(Sent("UART_CMD", {"code", "len"}), std::vector<std::string>{"code=0x5700 len=0"});
    }

    // A list with nothing enabled goes as it is, and the board is told the
    // schedule is off.
    KDouble::ClearRecords();
    ASSERT_EQ(Set(0, {{0, 127, 7, 30}, {2, 1, 1, 1}}), 2);
    EXPECT_EQ(InChild([] { return TENVAutoPowerOnSet(); }), 0);
    EXPECT_EQ(Sent("POWERON_SET", {"count", "enabled", "times"}),
              std::vector<std::string>{"count=0 enabled=0 times=-"});
    EXPECT_EQ(Sent("UART_CMD", {"code"}), std::vector<std::string>{"code=0x5701"});
}

TEST_F(PowerTest, PowerOnFailures)
{
    // The request fails: -1, no command, the device closed.
    ASSERT_EQ(Set(0, {{1, 1, 1, 0}}), 1);
    KDouble::AddRule("fail path=/dev/tenvbios req=POWERON_SET errno=EIO");
    EXPECT_EQ(InChild([] {
                  int before = OpenFds();
                  int rc = TENVAutoPowerOnSet();
                  EXPECT_EQ(OpenFds(), before);
                  return rc == -1 ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(KDouble::Records("ioctl", "UART_CMD").empty());
    EXPECT_NE(SyslogText().find("set auto poweron fail"), std::string::npos);

    // A stored list without its section is not sent; no record at all is a
    // bad argument.
    KDouble::Clear();
    WriteFile(kConf, "[Power Off schedule]\n");
    EXPECT_EQ(TENVAutoPowerOnSet(), -1);
    EXPECT_TRUE(KDouble::Records("ioctl", "POWERON_SET").empty());
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVAutoPowerOnHwSet(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(PowerTest, EupBits)
{
    struct Case {
        const char* name;
        int query;        // the board's answer to the standby-power query
        int netifs;       // internal interfaces
        const char* wol;  // eth1's wake-on-LAN options, or nullptr
        Entries list;     // the stored power-on list
        int result;
        int written;  // the register value written, -1 none
        int err;      // the code of a failure
    } cases[] = {
        {"nothing to change", 2, 2, "g", {}, 0, -1, 0},
        {"wake-on-LAN on eth1", 0, 2, "g", {}, 0, 0x41, 0},
        {"wake-on-LAN off", 0, 2, "d", {{1, 1, 1, 1}}, 0, 0x53, 0},
        {"no interfaces", 1, 0, nullptr, {}, -1, -1, TLIBC_ERR_CHILD},
        {"a power-on time", 1, 1, nullptr, {{0, 1, 1, 1}, {1, 1, 1, 1}}, 0, 0x41, 0},
        {"no power-on time", 1, 1, nullptr, {{0, 1, 1, 1}}, 0, 0x53, 0},
        {"other answer, no list", 7, 1, nullptr, {}, 0, 0x53, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        KDouble::SetRules({"answer path=/dev/tenvbios req=EUP_QUERY value=" + std::to_string(c.query),
                           "answer path=/dev/tenvbios req=SIO_READ dev=4 reg=250 value=0x53"});
        ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_internal_netif_num", std::to_string(c.netifs)));
        Default("maxlanport", "0");
        Default("support_wol", "yes");
        if (c.wol != nullptr) {
            Setting("eth1_wol_options", c.wol);
        }
        ASSERT_EQ(Set(0, c.list), int(c.list.size()));
        TLIBCErrSetCode(0);
        int before = OpenFds();
        EXPECT_EQ(TENVEupStatusModify(), c.result);
        EXPECT_EQ(OpenFds(), before);
        if (c.result < 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        std::vector<std::string> writes;
        if (c.written >= 0) {
            writes.push_back("dev=4 reg=250 value=" + std::to_string(c.written));
        }
        EXPECT_EQ(Sent("SIO_WRITE", {"dev", "reg", "value"}), writes);
    }
}

TEST_F(PowerTest, SuperIoBits)
{
    // Only the standby bits change; the register keeps what was written.
    KDouble::AddRule("answer path=/dev/tenvbios req=SIO_READ dev=4 reg=250 value=0x41");
    EXPECT_EQ(TENVSuperIOEupControl(1), 0);
    EXPECT_EQ(TENVSuperIOEupControl(1), 0);
    EXPECT_EQ(TENVSuperIOEupControl(0), 0);
    EXPECT_EQ(Sent("SIO_WRITE", {"value"}), (std::vector<std::string>{"value=83", "value=83", "value=65"}));
    EXPECT_EQ(Sent("SIO_READ", {"value"}), (std::vector<std::string>{"value=65", "value=83", "value=83"}));

    for (const char* req : {"SIO_READ", "SIO_WRITE"}) {
        SCOPED_TRACE(req);
        KDouble::Clear();
        KDouble::AddRule(std::string("fail path=/dev/tenvbios errno=EIO req=") + req);
        int before = OpenFds();
        EXPECT_EQ(TENVSuperIOEupControl(1), -1);
        EXPECT_EQ(OpenFds(), before);
        std::string msg = std::string("superio ") + (req[4] == 'R' ? "read" : "write") + " faild.";
        EXPECT_NE(SyslogText().find(msg), std::string::npos) << SyslogText();
    }
}

TEST_F(PowerTest, SerialLine)
{
    Default("supportuart2", "yes");
    PtyLine line("/dev/ttyS1");
    ASSERT_TRUE(line.Ok());
    const struct termios before = line.Settings();
    EXPECT_EQ(InChild([&] {
                  const std::pair<int, std::string> cases[] = {
                      {0x4002, "4"},   {0x4003, "5"},
                      {0x5100, "B"},   {0x5101, "@"},
                      {0x5102, "A"},   {0x5200, "8"},
                      {0x5201, ":"},   {0x5202, ";"},
                      {0x5203, "7"},   {0x5204, "9"},
                      {0x5205, "LA1"}, {0x5206, "LA2"},
                      {0x5207, "LA3"}, {0x5302, "2"},
                      {0x5400, "1"},   {0x5500, "q"},
                      {0x5600, "p"},   {0x5700, "s"},
                      {0x5701, "r"},   {0x5800, "u"},
                      {0x5801, "t"},   {0x0800, "8"},
                      {0x1005, "8"},   {0x0912, ";"},
                      {0x11ff, ";"},   {0x7777, std::string(1, '\0')},
                  };
                  int fds = OpenFds();
                  for (const auto& [code, bytes] : cases) {
                      EXPECT_EQ(TENVUart2Write(code, 0, nullptr), 0) << std::hex << code;
                      EXPECT_EQ(line.Take(), bytes) << std::hex << code;
                  }
                  EXPECT_EQ(OpenFds(), fds);
                  return 0;
              }),
              0);
    const struct termios after = line.Settings();
    EXPECT_EQ(cfgetispeed(&after), B9600);
    EXPECT_EQ(cfgetospeed(&after), B9600);
    EXPECT_EQ(after.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS | CREAD | CLOCAL), tcflag_t(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(after.c_lflag, 0u);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_TRUE(KDouble::Records("ioctl", "UART_CMD").empty());

    // The one pause worth measuring: 0x5301 waits before its byte.
    EXPECT_EQ(InChild([&] {
                  auto t0 = std::chrono::steady_clock::now();
                  EXPECT_EQ(TENVUart2Write(0x5301, 0, nullptr), 0);
                  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
                  EXPECT_EQ(line.Take(), "3");
                  return 0;
              }),
              0);
}

TEST_F(PowerTest, SerialLineMissing)
{
    Default("supportuart2", "yes");
    EXPECT_EQ(InChild([] { return TENVUart2Write(0x5400, 0, nullptr) == -1 ? 0 : 1; }), 0);
    EXPECT_NE(SyslogText().find("open uart2 error, error=(2)No such file or directory"), std::string::npos)
        << SyslogText();
}

TEST_F(PowerTest, CommandThroughBios)
{
    // Only an exact "yes" means the serial line.
    Default("supportuart2", "Yes");
    std::string data(200, 'x');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = char('a' + i % 26);
    }
    EXPECT_EQ(InChild([&] {
                  EXPECT_EQ(TENVUart2IsSupported(), 0);
                  int fds = OpenFds();
                  EXPECT_EQ(TENVUart2Write(0x5205, 200, data.data()), 0);
                  EXPECT_EQ(TENVUart2Write(0x4002, 3, "abc"), 0);
                  EXPECT_EQ(TENVUart2Write(0x5700, 0, nullptr), 0);
                  // A negative length sends nothing; a length without data fails.
                  EXPECT_EQ(TENVUart2Write(0x5700, -1, "x"), 0);
                  EXPECT_EQ(TENVUart2Write(0x5700, 1, nullptr), -1);
                  EXPECT_EQ(OpenFds(), fds);
                  return 0;
              }),
              0);
    std::string hex;
    for (size_t i = 0; i < 127; ++i) {
        char b[3];
        snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(data[i]));
        hex += b;
    }
    EXPECT_EQ(Sent("UART_CMD", {"code", "len", "data"}),
              (std::vector<std::string>{"code=0x5205 len=200 data=" + hex + "00", "code=0x4002 len=3 data=616263",
                                        "code=0x5700 len=0 data="}));

    // The request's result is the answer.
    KDouble::AddRule("answer path=/dev/tenvbios req=UART_CMD value=-1");
    EXPECT_EQ(InChild([] { return TENVUart2Write(0x5700, 0, nullptr) == -1 ? 0 : 1; }), 0);
}

}  // namespace
