// Network settings: address texts, interface and DHCP scope files, the
// resolver file's sources, reachability, interface count and wake-on-LAN.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "at_once.h"
#include "full_fs.h"
#include "kdouble.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/lock.h"
#include "lock_holder.h"
#include "services/network.h"
#include "settings.h"
#include "sleeper.h"
#include "user_process.h"
#include "stored_file.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Default;
using qvxtest::Setting;
using qvxtest::Sleeper;

class NetworkTest : public ApplianceTest {};

// Splits the text at each newline and sorts the lines, so a file's keys can be compared without
// depending on the order the writer put them in; a trailing newline adds no empty line, so
// "B=1\nA=2\n" gives {"A=2", "B=1"}.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(NetworkTest, AddressTexts)
{
    // count is the value the split must return; parts are compared only when count is 4, since a
    // refused text may leave the output slots in any state.
    struct Split {
        const char* text;
        int count;
        std::vector<int> parts;
    };
    const Split splits[] = {
        {"010.1.1.1", 4, {8, 1, 1, 1}},    // octal
        {"0x0A.1.2.3", 4, {10, 1, 2, 3}},  // hexadecimal
        {"192.168.1.20", 4, {192, 168, 1, 20}},
        {"1..2.3", 0, {}},
        {"1.2.3.4 ", 3, {}},
        {"1.2.3", 2, {}},
        {"1.2.3.4.5", 3, {}},
        {"", 0, {}},
        {"1.2.3.4567890123456789012345678901234", 0, {}},  // 40 bytes: refused, not cut
    };
    for (const Split& c : splits) {
        SCOPED_TRACE(c.text);
        // -7 fills each slot, so a four-part case that leaves a slot unwritten fails the
        // comparison instead of passing on leftover stack contents.
        int parts[4] = {-7, -7, -7, -7};
        // Clears the error code so the check below sees only what this one call set.
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNetIpSplit(c.text, parts), c.count);
        // Only a full four-part split counts as success; every shorter count, including 0 for the
        // empty text and the over-long one, must also leave error code 0x1000.
        if (c.count == 4) {
            EXPECT_EQ(std::vector<int>(parts, parts + 4), c.parts);
        } else {
            EXPECT_EQ(TLIBCErrGet(), 0x1000);
        }
    }

    struct Addr {
        const char* text;
        int isAddr;
    };
    const Addr addrs[] = {{"192.168.1.1", 1}, {"223.255.255.255", 1}, {"127.0.0.1", 0}, {"224.0.0.1", 0},
                          {"1.2.3.256", 0},   {"0.1.2.3", 0},         {"1.2.-1.3", 0},  {"1.2.3", 0}};
    for (const Addr& c : addrs) {
        SCOPED_TRACE(c.text);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNetIsIpAddr(c.text), c.isAddr);
        EXPECT_EQ(TLIBCErrGet(), c.isAddr ? 0 : 0x1000);
    }

    struct Mask {
        const char* text;
        int isMask;
        const char* after;
    };
    const Mask masks[] = {
        {"255.255.255.000", 1, "255.255.255.0"},   {"0xff.255.0377.0", 1, "255.255.255.0"},
        {"255.255.255.255", 1, "255.255.255.255"}, {"128.0.0.0", 1, "128.0.0.0"},
        {"255.0.255.0", 0, "255.0.255.0"},         {"0.0.0.0", 0, "0.0.0.0"},
        {"255.255.255.-1", 0, "255.255.255.-1"},   {"255.255.256.0", 0, "255.255.256.0"},
    };
    for (const Mask& c : masks) {
        SCOPED_TRACE(c.text);
        // The text is copied into a writable buffer because the check may rewrite it in place.
        char buf[32];
        snprintf(buf, sizeof(buf), "%s", c.text);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNetIsIpMask(buf), c.isMask);
        EXPECT_STREQ(buf, c.after);
        EXPECT_EQ(TLIBCErrGet(), c.isMask ? 0 : 0x1000);
    }
    // 255 and 255 give 8 bits each and 240 gives 4 more, so the count is 20.
    const int slash20[4] = {255, 255, 240, 0};
    EXPECT_EQ(TENVNetMaskBitsGet(slash20), 20);

    EXPECT_EQ(NETIIpFamilyGet("10.0.0.1"), AF_INET);
    EXPECT_EQ(NETIIpFamilyGet("fe80::1"), AF_INET6);
    // Unlike the split, which reads "010" as octal 8, the family check refuses the leading-zero
    // form and returns 0, as it does for a host name.
    EXPECT_EQ(NETIIpFamilyGet("010.0.0.1"), 0);
    EXPECT_EQ(NETIIpFamilyGet("host"), 0);
}

TEST_F(NetworkTest, InterfaceFileByKind)
{
    const std::string path = "/etc/sysconfig/network-scripts/ifcfg-eth0";
    const std::string old =
        "DEVICE=eth0\nTYPE=old\nPRIMARY=old\nBRIDGE=old\nLOCAL_LAN=old\nONBOOT=no\nBOOTPROTO=static\n"
        "IPADDR=10.0.0.2\nNETMASK=255.0.0.0\n";
    // A zeroed conf is a non-static one, so with onBoot set it must produce BOOTPROTO=dhcp and
    // ONBOOT=yes.
    TENV_NET_IP_CONF dhcp{};
    dhcp.onBoot = 1;
    TENV_NET_IP_CONF fixed{};
    fixed.isStatic = 1;
    snprintf(fixed.address, sizeof(fixed.address), "192.168.1.5");
    snprintf(fixed.netmask, sizeof(fixed.netmask), "255.255.255.0");
    struct Case {
        int kind;
        const TENV_NET_IP_CONF* ip;
        std::vector<std::string> lines;  // sorted
    };
    // Kind 1 drops TYPE, PRIMARY, BRIDGE and LOCAL_LAN; kind 2 makes a bridge whose PRIMARY is the
    // peer; kinds 3 and 4, given no address, keep the old address lines and add LOCAL_LAN=yes or
    // BRIDGE=peer. ONBOOT=no in kind 1 comes from fixed leaving onBoot at 0.
    const Case cases[] = {
        {1, &fixed, {"BOOTPROTO=static", "DEVICE=eth0", "IPADDR=192.168.1.5", "NETMASK=255.255.255.0", "ONBOOT=no"}},
        {2, &dhcp, {"BOOTPROTO=dhcp", "DEVICE=eth0", "ONBOOT=yes", "PRIMARY=eth1", "TYPE=bridge"}},
        {3,
         nullptr,
         {"BOOTPROTO=static", "DEVICE=eth0", "IPADDR=10.0.0.2", "LOCAL_LAN=yes", "NETMASK=255.0.0.0", "ONBOOT=no",
          "PRIMARY=eth1", "TYPE=bridge"}},
        {4,
         nullptr,
         {"BOOTPROTO=static", "BRIDGE=eth1", "DEVICE=eth0", "IPADDR=10.0.0.2", "NETMASK=255.0.0.0", "ONBOOT=no"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The file is reset to the same old text before each kind, and ".saved" must equal that
        // text, so the saved copy holds the content from before this call's rewrite.
        ASSERT_TRUE(WriteFile(path, old));
        TENV_NET_IF_CONF conf{};
        conf.kind = c.kind;
        snprintf(conf.ifname, sizeof(conf.ifname), "eth0");
        snprintf(conf.peer, sizeof(conf.peer), "eth1");
        EXPECT_EQ(TENVNetBridgeConfigSet(c.ip, &conf), 0);
        EXPECT_EQ(SortedLines(ReadFile(path)), c.lines);
        EXPECT_EQ(ReadFile(path + ".saved"), old);
    }

    // Refused before any file is touched.
    ASSERT_TRUE(WriteFile(path, old));
    struct Bad {
        int kind;
        const char* ifname;
        const char* peer;
    };
    // Refused in turn: an unknown kind 5, ".." and an empty interface name, a peer holding a
    // slash, and kind 4 with no peer.
    const Bad bad[] = {{5, "eth0", "eth1"}, {1, "..", ""}, {1, "", ""}, {2, "eth0", "a/b"}, {4, "eth0", ""}};
    for (const Bad& b : bad) {
        TENV_NET_IF_CONF conf{};
        conf.kind = b.kind;
        snprintf(conf.ifname, sizeof(conf.ifname), "%s", b.ifname);
        snprintf(conf.peer, sizeof(conf.peer), "%s", b.peer);
        EXPECT_EQ(TENVNetBridgeConfigSet(&dhcp, &conf), -1) << b.ifname << " " << b.peer;
    }
    // A null interface conf is refused as well.
    EXPECT_EQ(TENVNetBridgeConfigSet(&dhcp, nullptr), -1);
    // The start-up scripts read the file through a shell: only address texts.
    for (const char* addr : {"192.168.1.5$(reboot)", "192.168.1.5\nONBOOT=yes", "", "192.168.1.5 "}) {
        SCOPED_TRACE(addr);
        // Each bad text is tried both as the address and as the netmask.
        for (bool asMask : {false, true}) {
            TENV_NET_IP_CONF ip = fixed;
            snprintf(asMask ? ip.netmask : ip.address, sizeof(ip.address), "%s", addr);
            TENV_NET_IF_CONF conf{};
            conf.kind = 1;
            snprintf(conf.ifname, sizeof(conf.ifname), "eth0");
            TLIBCErrSetCode(0);
            EXPECT_EQ(TENVNetBridgeConfigSet(&ip, &conf), -1);
            // Every such refusal must report TLIBC_ERR_BAD_PARAM, not a write error.
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        }
    }
    // After all of the refusals above, the file still holds the old text, so none of them wrote
    // anything.
    EXPECT_EQ(ReadFile(path), old);
}

// Builds an interface conf; snprintf cuts a name longer than its field, and the rest of the conf
// stays zeroed.
TENV_NET_IF_CONF Interface(int kind, const char* ifname, const char* peer)
{
    TENV_NET_IF_CONF conf{};
    conf.kind = kind;
    snprintf(conf.ifname, sizeof(conf.ifname), "%s", ifname);
    snprintf(conf.peer, sizeof(conf.peer), "%s", peer);
    return conf;
}

// Always uses a /24 mask and leaves onBoot at 0, so files written from it carry ONBOOT=no.
TENV_NET_IP_CONF StaticAddress(const std::string& address)
{
    TENV_NET_IP_CONF ip{};
    ip.isStatic = 1;
    snprintf(ip.address, sizeof(ip.address), "%s", address.c_str());
    snprintf(ip.netmask, sizeof(ip.netmask), "255.255.255.0");
    return ip;
}

// What the start-up scripts get: the file read through a shell.
std::string ShellValue(const std::string& path, const std::string& key)
{
    // Sources the file as the start-up scripts do, then prints the named variable: with key
    // IPADDR, eval runs printf %s "$IPADDR", so the last assignment in the file wins and an unset
    // key prints nothing.
    return ApplianceTest::Run({"/bin/sh", "-c", ". \"$1\"; eval \"printf %s \\\"\\$$2\\\"\"", "sh", path, key}).out;
}

// A key standing twice: the shell takes the last line, so a change must leave
// no other line of the key.
TEST_F(NetworkTest, InterfaceKeyStandingTwiceIsChangedEverywhere)
{
    const std::string path = "/etc/sysconfig/network-scripts/ifcfg-eth0";
    const std::string doubled =
        "DEVICE=eth0\nIPADDR=10.0.0.2\nNETMASK=255.0.0.0\nBOOTPROTO=static\nIPADDR=10.0.0.3\n"
        "NETMASK=255.0.0.0\n# IPADDR=10.0.0.9\n";
    // The doubled text gives each address key twice with different values, plus a commented copy
    // that must survive as a comment.
    const TENV_NET_IF_CONF eth0 = Interface(TENV_NET_IF_PLAIN, "eth0", "");
    ASSERT_TRUE(WriteFile(path, doubled));
    const TENV_NET_IP_CONF fixed = StaticAddress("192.168.1.5");
    ASSERT_EQ(TENVNetBridgeConfigSet(&fixed, &eth0), 0);
    EXPECT_EQ(ShellValue(path, "IPADDR"), "192.168.1.5");
    EXPECT_EQ(ShellValue(path, "NETMASK"), "255.255.255.0");
    // Exactly one IPADDR and one NETMASK line may remain, so the shell value and the file agree.
    EXPECT_EQ(SortedLines(ReadFile(path)),
              (std::vector<std::string>{"# IPADDR=10.0.0.9", "BOOTPROTO=static", "DEVICE=eth0", "IPADDR=192.168.1.5",
                                        "NETMASK=255.255.255.0", "ONBOOT=no"}));
    // The switch to DHCP removes every address line.
    ASSERT_TRUE(WriteFile(path, doubled));
    // A zeroed conf means DHCP; both earlier IPADDR lines must go, leaving the shell nothing to
    // read.
    TENV_NET_IP_CONF dhcp{};
    ASSERT_EQ(TENVNetBridgeConfigSet(&dhcp, &eth0), 0);
    EXPECT_EQ(ShellValue(path, "IPADDR"), "");
    EXPECT_EQ(ShellValue(path, "BOOTPROTO"), "dhcp");
}

// Two writers of one interface file at once: one sets the address, the
// other only the bridge's member (which writes the rest back as it read it)
// until the first is done. An address written stays until the next: the
// other checks, before each of its writes, that the address in the file is
// not older than the last one written.
TEST_F(NetworkTest, InterfaceWritersAtOnceKeepEachOthersChange)
{
    const std::string path = "/etc/sysconfig/network-scripts/ifcfg-br0";
    // Keys enough to make each rewrite take a while, so that the two meet.
    std::string text = "DEVICE=br0\nIPADDR=10.0.0.1\nNETMASK=255.255.255.0\n";
    // The 20000 filler keys make each rewrite slow enough that the two writers overlap.
    for (int i = 0; i < 20000; i++) {
        text += "X" + std::to_string(i) + "=1\n";
    }
    ASSERT_TRUE(WriteFile(path, text));
    // The last host number written, then -1 once the address writer is done.
    auto* last = static_cast<std::atomic<int>*>(
        mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(last, MAP_FAILED);
    last->store(1);
    auto host = [&path]() {
        char value[32] = "";
        TLIBCFileGetKeyValue(path.c_str(), "IPADDR", value, sizeof(value), 0);
        return strncmp(value, "10.0.0.", 7) == 0 ? atoi(value + 7) : 0;
    };
    EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
        const TENV_NET_IF_CONF conf = Interface(TENV_NET_IF_BRIDGE, "br0", "eth0");
        // Side 0 writes hosts 2 through 11; side 1 keeps rewriting only the bridge member until
        // side 0 stores -1.
        for (int i = 2; p == 0 ? i < 12 : last->load() > 0; i++) {
            // The counter is read before the file, so the file must show at least this host: if 5
            // has been stored, reading 4 means a bridge rewrite put back an older address.
            const int written = last->load();
            if (p == 1) {
                EXPECT_GE(host(), written) << "an address written was undone";
            }
            const TENV_NET_IP_CONF ip = StaticAddress("10.0.0." + std::to_string(i));
            // Side 1 passes no address, so only the bridge settings change and every other line is
            // written back as it was read.
            if (TENVNetBridgeConfigSet(p == 0 ? &ip : nullptr, &conf) != 0) {
                return 1;
            }
            if (p == 0) {
                last->store(i);
            }
        }
        // Side 0 stores -1 here to stop side 1; side 1 stores -1 again on leaving, which changes
        // nothing.
        last->store(-1);
        return 0;
    }));
    EXPECT_EQ(host(), 11);
    munmap(last, sizeof(std::atomic<int>));
}

// On a full volume the old saved copy stays whole and the call fails with
// the write error, the interface file untouched.
TEST_F(NetworkTest, InterfaceSavedCopyOnAFullVolume)
{
    const std::string dir = "/etc/sysconfig/network-scripts";
    const std::string path = dir + "/ifcfg-eth0";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    // A 12k tmpfs over the folder, so a few pages of files are enough to fill it.
    ASSERT_EQ(mount("qvx-full", dir.c_str(), "tmpfs", 0, "size=12k"), 0) << strerror(errno);
    // Two pages of settings (comments between the keys) and a one-page
    // saved copy fill it.
    std::string big = "DEVICE=eth0\nIPADDR=10.0.0.2\n";
    // About 6000 bytes take two 4k pages and the small saved copy a third, which the check below
    // confirms leaves no block free.
    while (big.size() < 6000) {
        big += "# a note the start-up scripts skip over, kept as it stands\n";
    }
    ASSERT_TRUE(WriteFile(path, big));
    const std::string saved = "DEVICE=eth0\nIPADDR=10.0.0.1\n";
    ASSERT_TRUE(WriteFile(path + ".saved", saved));
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_bavail, 0u) << "the file system is not full";
    const TENV_NET_IF_CONF eth0 = Interface(TENV_NET_IF_PLAIN, "eth0", "");
    const TENV_NET_IP_CONF fixed = StaticAddress("192.168.1.5");
    TLIBCErrSetCode(0);
    // The call must fail with the write error, leaving both the saved copy and the interface file
    // byte for byte as they were.
    EXPECT_EQ(TENVNetBridgeConfigSet(&fixed, &eth0), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_WRITE);
    EXPECT_EQ(ReadFile(path + ".saved"), saved);
    EXPECT_EQ(ReadFile(path), big);
}

TENV_DHCP_SERVER_CONF Scope(const char* tag, const char* dns2, const char* search)
{
    TENV_DHCP_SERVER_CONF c{};
    c.leaseTime = 86400;
    snprintf(c.start, sizeof(c.start), "192.168.2.100");
    snprintf(c.end, sizeof(c.end), "192.168.2.200");
    snprintf(c.interface, sizeof(c.interface), "eth1");
    snprintf(c.domainSearch, sizeof(c.domainSearch), "%s", search);
    snprintf(c.dns1, sizeof(c.dns1), "192.168.2.1");
    snprintf(c.dns2, sizeof(c.dns2), "%s", dns2);
    snprintf(c.netmask, sizeof(c.netmask), "255.255.255.0");
    snprintf(c.router, sizeof(c.router), "192.168.2.1");
    snprintf(c.tag, sizeof(c.tag), "%s", tag);
    return c;
}

TEST_F(NetworkTest, DhcpScopeFiles)
{
    // The scope's files are named from its interface and tag: eth1 and "guest" give
    // dhcpd-eth1-guest.
    const std::string info = "/etc/dhcpd/dhcpd-eth1-guest.info";
    const std::string conf = "/etc/dhcpd/dhcpd-eth1-guest.conf";
    TENV_DHCP_SERVER_CONF full = Scope("guest", "8.8.8.8", "lan.example");
    // Folder and files the server reads as root are root's alone, even made
    // under a umask of 0.
    ASSERT_EQ(system("rm -rf /etc/dhcpd"), 0);
    // Under umask 0, any mode the call does not set itself would come out world-writable, so the
    // checks below show the modes are set explicitly; the old umask is restored right after.
    const mode_t umaskBefore = umask(0);
    // This call reports success as 1, not 0.
    ASSERT_EQ(TENVNetDhcpServerConfigSet(&full, 1), 1);
    umask(umaskBefore);
    for (const auto& [path, mode] : {std::pair<std::string, mode_t>{"/etc/dhcpd", 0755}, {info, 0644}, {conf, 0644}}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
    // The search and second-DNS lines appear only when those fields are set, as the next case
    // shows with both empty.
    EXPECT_EQ(ReadFile(info), "enable=\"yes\"\n");
    EXPECT_EQ(ReadFile(conf),
              "interface=eth1\n"
              "dhcp-range=set:guest,192.168.2.100,192.168.2.200,255.255.255.0,86400\n"
              "dhcp-option=tag:guest,option:router,192.168.2.1\n"
              "dhcp-option=tag:guest,option:domain-search,lan.example\n"
              "dhcp-option=tag:guest,option:dns-server,192.168.2.1,8.8.8.8\n");

    TENV_DHCP_SERVER_CONF plain = Scope("guest", "", "");
    ASSERT_EQ(TENVNetDhcpServerConfigSet(&plain, 1), 1);
    EXPECT_EQ(ReadFile(conf),
              "interface=eth1\n"
              "dhcp-range=set:guest,192.168.2.100,192.168.2.200,255.255.255.0,86400\n"
              "dhcp-option=tag:guest,option:router,192.168.2.1\n"
              "dhcp-option=tag:guest,option:dns-server,192.168.2.1\n");
    const std::string kept = ReadFile(conf);

    // Disabling rewrites only ".info".
    ASSERT_EQ(TENVNetDhcpServerConfigSet(&full, 0), 1);
    EXPECT_EQ(ReadFile(info), "enable=\"no\"\n");
    EXPECT_EQ(ReadFile(conf), kept);
    EXPECT_EQ(::access(conf.c_str(), F_OK), 0);
}

// Switching a scope on with new settings changes its two files together: on
// a folder that fills at either copy (a reader holding the old ".conf", so
// that its page stays taken), or with the ".info" rename refused, the call
// fails with the scope as it was and nothing of its own left beside it; with
// room for both it lands whole.
TEST_F(NetworkTest, DhcpScopeChangesWholeOrNotAtAll)
{
    const std::string dir = "/etc/dhcpd";
    const std::string conf = dir + "/dhcpd-eth0-lan.conf";
    const std::string info = dir + "/dhcpd-eth0-lan.info";
    TENV_DHCP_SERVER_CONF before = Scope("lan", "", "");
    snprintf(before.interface, sizeof before.interface, "eth0");
    TENV_DHCP_SERVER_CONF after = before;
    snprintf(after.start, sizeof after.start, "10.20.30.100");
    snprintf(after.end, sizeof after.end, "10.20.30.200");
    snprintf(after.router, sizeof after.router, "10.20.30.1");
    snprintf(after.dns1, sizeof after.dns1, "10.20.30.1");
    struct Case {
        const char* what;
        // Counted in file-system pages; -1 means LeaveRoom is not called.
        long room;  // pages free, -1: no limit
        const char* rule;
        int result;
    };
    const Case cases[] = {
        {"full", 0, "", 0},
        {"room for the .conf copy only", 1, "", 0},
        {"room for both", 2, "", 1},
        {"the .info rename refused", -1, "fail call=rename path=/etc/dhcpd/dhcpd-eth0-lan.info errno=EIO", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset appliance on a small file system at the folder, so
        // LeaveRoom can fix how many pages remain free.
        ResetAppliance();
        qvxtest::OnSmallFileSystem(dir);
        // Enabling and then disabling the old scope leaves ".conf" holding it and ".info" saying
        // "no", so a successful switch must change both files.
        ASSERT_EQ(TENVNetDhcpServerConfigSet(&before, 1), 1);
        ASSERT_EQ(TENVNetDhcpServerConfigSet(&before, 0), 1);
        const std::string oldConf = ReadFile(conf);
        if (c.room >= 0) {
            qvxtest::LeaveRoom(dir, c.room);
        }
        qvxtest::KDouble::SetRules({c.rule});
        // Held open through the call and closed right after it.
        const int reader = open(conf.c_str(), O_RDONLY);
        EXPECT_EQ(TENVNetDhcpServerConfigSet(&after, 1), c.result);
        close(reader);
        // Clears the fault rules so the checks below read and list the folder normally.
        qvxtest::KDouble::SetRules({});
        EXPECT_EQ(ReadFile(info), c.result == 1 ? "enable=\"yes\"\n" : "enable=\"no\"\n");
        // ".conf" must differ from the old one exactly when the call succeeded.
        EXPECT_EQ(ReadFile(conf) == oldConf, c.result == 0);
        // With the filler files filtered out, only the scope's two files may remain, so no
        // temporary copy is left in any case.
        EXPECT_EQ(Run({"sh", "-c", "ls -A /etc/dhcpd | grep -v filler"}).out,
                  "dhcpd-eth0-lan.conf\ndhcpd-eth0-lan.info\n");
    }
}

TEST_F(NetworkTest, DhcpScopeRefusesWhatWouldChangeTheServersConfiguration)
{
    // Refused: a comma or newline in the tag, a path-like or empty tag, an IPv6 second DNS, and a
    // newline in the search domain; a zero lease, a comma in the interface and a comma in the
    // router follow.
    std::vector<TENV_DHCP_SERVER_CONF> bad = {Scope("a,b", "", ""),  Scope("x\ny", "", ""), Scope("../x", "", ""),
                                              Scope("..", "", ""),   Scope("", "", ""),     Scope("g", "fe80::1", ""),
                                              Scope("g", "", "a\nb")};
    TENV_DHCP_SERVER_CONF noLease = Scope("g", "", "");
    noLease.leaseTime = 0;
    bad.push_back(noLease);
    TENV_DHCP_SERVER_CONF badIf = Scope("g", "", "");
    snprintf(badIf.interface, sizeof(badIf.interface), "eth1,x");
    bad.push_back(badIf);
    TENV_DHCP_SERVER_CONF badRouter = Scope("g", "", "");
    snprintf(badRouter.router, sizeof(badRouter.router), "1.2.3.4,5");
    bad.push_back(badRouter);
    for (const TENV_DHCP_SERVER_CONF& c : bad) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(TENVNetDhcpServerConfigSet(&c, 1), 0);
    }
    EXPECT_EQ(TENVNetDhcpServerConfigSet(nullptr, 1), 0);
    // Nothing refused above may create the folder.
    EXPECT_FALSE(PathExists("/etc/dhcpd"));
    // Scope files never meet: a tag may hold a '-', an interface may not
    // ("eth1-guest" with "lan" would write over "eth1" with "guest-lan").
    TENV_DHCP_SERVER_CONF dashTag = Scope("guest-lan", "", "");
    // A dashed tag is accepted and writes dhcpd-eth1-guest-lan.
    ASSERT_EQ(TENVNetDhcpServerConfigSet(&dashTag, 1), 1);
    const std::string first = ReadFile("/etc/dhcpd/dhcpd-eth1-guest-lan.conf");
    TENV_DHCP_SERVER_CONF dashIf = Scope("lan", "", "");
    snprintf(dashIf.interface, sizeof(dashIf.interface), "eth1-guest");
    // Interface "eth1-guest" with tag "lan" would name the same files, so it is refused and the
    // first scope's ".conf" stays as written.
    EXPECT_EQ(TENVNetDhcpServerConfigSet(&dashIf, 1), 0);
    EXPECT_EQ(ReadFile("/etc/dhcpd/dhcpd-eth1-guest-lan.conf"), first);
    EXPECT_NE(first.find("interface=eth1\n"), std::string::npos);
}

// The DNS sources and what the update does with them.
class DnsUpdateTest : public NetworkTest {
protected:
    // Written before each test; a resolver file still equal to it means the update left the file
    // unchanged.
    static constexpr const char* kOld = "nameserver\t10.0.0.1\n";
    void SetUp() override
    {
        NetworkTest::SetUp();
        ASSERT_TRUE(WriteFile("/etc/resolv.conf", kOld));
    }
    // Expects stat to succeed and returns a zeroed struct on failure, so mode checks then fail
    // instead of reading garbage.
    struct stat Stat(const char* path)
    {
        struct stat st {};
        EXPECT_EQ(::stat(path, &st), 0) << path;
        return st;
    }
};

TEST_F(DnsUpdateTest, SourceChoice)
{
    const std::string staticText = "nameserver\t1.1.1.1\n";
    const std::string pppoeText = "nameserver\t2.2.2.2\n";
    const std::string dhcpText = "nameserver\t3.3.3.3\n";
    struct Case {
        const char* name;
        // Written as the "dns_mode" setting; any case is accepted, since "STATIC" counts as
        // static.
        const char* mode;  // "dns_mode", nullptr: absent
        bool staticFile, pppoeFile, dhcpFile;
        const char* pppoeEnable;
        bool link, client;
        std::string resolv;
        bool dhcpFileAfter;
        bool userClient = false;  // a user's process titled as the client
    };
    // Static mode takes the static file, or changes nothing when it is missing; auto mode, which
    // is also used when the mode is absent, takes the PPPoE file while adsl-connect runs, else the
    // DHCP file while the client runs. With no running client, the DHCP file is removed.
    const Case cases[] = {
        {"static", "STATIC", true, true, true, "yes", true, true, staticText, true},
        {"static without its file", "static", false, true, true, "yes", true, true, kOld, true},
        {"auto: link up", "auto", true, true, true, "yes", true, true, pppoeText, true},
        {"auto: link down, client alive", "auto", false, true, true, "yes", false, true, dhcpText, true},
        {"auto: link off, client alive", nullptr, false, true, true, "no", false, true, dhcpText, true},
        {"auto: no client", "auto", false, false, true, "yes", false, false, kOld, false},
        {"auto: nothing", "auto", false, false, false, "yes", false, false, kOld, false},
        {"auto: a user's process titled as the client", "auto", false, false, true, "yes", false, false, kOld, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        ASSERT_TRUE(WriteFile("/etc/resolv.conf", kOld));
        if (c.mode != nullptr) {
            Setting("dns_mode", c.mode);
        }
        Setting("pppoe_enable", c.pppoeEnable);
        if (c.staticFile) {
            ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", staticText));
        }
        if (c.pppoeFile) {
            ASSERT_TRUE(WriteFile("/etc/ppp/resolv.conf.pppoe", pppoeText));
        }
        if (c.dhcpFile) {
            ASSERT_TRUE(WriteFile("/etc/dhcpc/resolv.conf", dhcpText));
        }
        // Sleepers stand for running daemons, each with its pid file, so the update can tell which
        // link or client is alive.
        std::unique_ptr<Sleeper> link, client;
        if (c.link) {
            link = std::make_unique<Sleeper>(std::vector<std::string>{"adsl-connect"}, "/var/run/adsl-connect.pid");
        }
        if (c.client) {
            client = std::make_unique<Sleeper>(std::vector<std::string>{"/sbin/dhcpcd"}, "/var/run/dhcpcd.pid");
        }
        std::unique_ptr<qvxtest::UserProcess> userClient;
        if (c.userClient) {
            // A user's process with the client's title must not count as the client: the resolver
            // file stays old and the DHCP file is removed.
            userClient = std::make_unique<qvxtest::UserProcess>("/sbin/dhcpcd");
        }
        EXPECT_EQ(TENVNetDnsUpdate(), 0);
        EXPECT_EQ(ReadFile("/etc/resolv.conf"), c.resolv);
        EXPECT_EQ(PathExists("/etc/dhcpc/resolv.conf"), c.dhcpFileAfter);
        // The update's temporary file must never be left behind.
        EXPECT_FALSE(PathExists("/etc/resolv.conf.update"));
        // Whenever the resolver file changed, it must have mode 0644 and the static file must be
        // gone, even in auto mode.
        if (c.resolv != kOld) {
            EXPECT_EQ(Stat("/etc/resolv.conf").st_mode & 07777, 0644u);
            EXPECT_FALSE(PathExists("/etc/resolv.conf.static"));
        }
    }
}

TEST_F(DnsUpdateTest, SuccessReloadsTheDaemonsThatReadIt)
{
    Sleeper ddnsd({"/usr/tenv/sbin/ddnsd"}, "/var/run/ddnsd.pid");
    Sleeper heartbeat({"heartbeatd"}, "/var/run/heartbeatd.pid");
    Setting("dns_mode", "static");
    // The source and old file are both 0600, yet the result must come out 0644.
    ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", "nameserver\t1.1.1.1\n", 0600));
    ASSERT_TRUE(WriteFile("/etc/resolv.conf", kOld, 0600));
    EXPECT_EQ(TENVNetDnsUpdate(), 0);
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t1.1.1.1\n");
    EXPECT_EQ(Stat("/etc/resolv.conf").st_mode & 07777, 0644u);
    // After a change, the relay's script gets "hup" and ddnsd and heartbeatd each get SIGHUP
    // exactly once.
    EXPECT_EQ(ToolCalls("S13tenvrelayd.sh"), std::vector<std::string>{"hup"});
    EXPECT_EQ(ddnsd.Signals(), std::vector<std::string>{"HUP"});
    EXPECT_EQ(heartbeat.Signals(), std::vector<std::string>{"HUP"});
    EXPECT_FALSE(PathExists("/etc/resolv.conf.static"));
}

TEST_F(DnsUpdateTest, EqualFilesChangeNothingButDropTheStaticFile)
{
    Setting("dns_mode", "static");
    ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", kOld));
    // An unchanged inode shows the resolver file was not replaced when the contents already
    // matched; no reload runs either.
    ino_t before = Stat("/etc/resolv.conf").st_ino;
    EXPECT_EQ(TENVNetDnsUpdate(), 0);
    EXPECT_EQ(Stat("/etc/resolv.conf").st_ino, before);
    EXPECT_FALSE(PathExists("/etc/resolv.conf.static"));
    EXPECT_TRUE(ToolCalls("S13tenvrelayd.sh").empty());
}

TEST_F(DnsUpdateTest, LockHeldElsewhereKeepsTheStaticServers)
{
    Setting("dns_mode", "static");
    ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", "nameserver\t1.1.1.1\n"));
    // Another holder of the host lock makes the update fail at once with -1, keeping the static
    // file so its servers can be applied later.
    qvxtest::Holder other(TLIBC_LOCK_HOST | LOCK_EX | LOCK_NB);
    EXPECT_EQ(TENVNetDnsUpdate(), -1);
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), kOld);
    EXPECT_EQ(ReadFile("/etc/resolv.conf.static"), "nameserver\t1.1.1.1\n");
    EXPECT_TRUE(ToolCalls("S13tenvrelayd.sh").empty());
}

// A FIFO at the resolver file's name holds nothing up (the comparison with
// the source waited on it for good): the call fails at once, the lock let go.
TEST_F(DnsUpdateTest, FifoAtTheResolverFileBlocksNothing)
{
    Setting("dns_mode", "static");
    ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", "nameserver\t1.1.1.1\n"));
    // Puts a FIFO at the resolver file's path; the update must return -1 instead of blocking while
    // it reads it.
    qvxtest::LayStoredFile("/etc/resolv.conf", qvxtest::kFifo);
    EXPECT_EQ(TENVNetDnsUpdate(), -1);
    EXPECT_EQ(ReadFile("/etc/resolv.conf.static"), "nameserver\t1.1.1.1\n");
    // The host lock must be free again after the failed call.
    EXPECT_TRUE(qvxtest::FreeForOthers(TLIBC_LOCK_HOST | LOCK_EX | LOCK_NB));
}

// New static servers whose file is written while an update runs are
// applied or still wait in their file: the update never installs what it
// read before over them and drops their file unread.
TEST_F(DnsUpdateTest, StaticServersWrittenDuringAnUpdateStay)
{
    Setting("dns_mode", "static");
    constexpr int kRounds = 5;
    for (int r = 0; r < kRounds; r++) {
        SCOPED_TRACE(r);
        // A different server in each round, so a leftover from an earlier round cannot pass the
        // check.
        const std::string servers = "nameserver\t192.0.2." + std::to_string(r + 1) + "\n";
        ASSERT_TRUE(WriteFile("/etc/resolv.conf.static", "nameserver\t198.51.100.1\n"));
        EXPECT_TRUE(qvxtest::BothAtOnce([&servers](int p) {
            if (p == 1) {
                // The result is ignored, since either outcome below is allowed.
                TENVNetDnsUpdate();
                return 0;
            }
            return WriteFileWhole("/etc/resolv.conf.static", servers) ? 0 : 1;
        }));
        if (PathExists("/etc/resolv.conf.static")) {
            EXPECT_EQ(ReadFile("/etc/resolv.conf.static"), servers);
        } else {
            EXPECT_EQ(ReadFile("/etc/resolv.conf"), servers);
        }
    }
}

TEST_F(DnsUpdateTest, StaticServersAndMode)
{
    // Setting one server writes the resolver file directly and switches dns_mode to static.
    EXPECT_EQ(TENVNetDnsSet("8.8.4.4"), 0);
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t8.8.4.4\n");
    char mode[16];
    EXPECT_GT(TLIBCFileGetKeyValue("/etc/tenvinfo.conf", "dns_mode", mode, sizeof(mode), 0), 0);
    EXPECT_STREQ(mode, "static");

    // A list of 512; each push takes the list's address.
    TLIBSZLIST* list = TLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    TLIBCSzListPush(&list, "1.1.1.1");
    TLIBCSzListPush(&list, "2606:4700::1111");
    // IPv6 servers are accepted, and each becomes its own nameserver line in push order.
    EXPECT_EQ(TENVNetDnsListSet(list), 0);
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t1.1.1.1\nnameserver\t2606:4700::1111\n");
    TLIBCSzListPush(&list, "not-an-address");
    TLIBCErrSetCode(0);
    // One bad entry refuses the whole list with 0x0D00, and the file keeps the previous two
    // servers, as the final check shows.
    EXPECT_EQ(TENVNetDnsListSet(list), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    TLIBCSzListFree(list);

    for (const char* bad : {"", "dns.example", "1.2.3"}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVNetDnsSet(bad), -1) << bad;
        EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    }
    // Only known mode names are taken: "manual" and a null mode are refused.
    EXPECT_EQ(TENVNetDnsModeSet("manual"), -1);
    EXPECT_EQ(TENVNetDnsModeSet(nullptr), -1);
    EXPECT_FALSE(PathExists("/etc/resolv.conf.static"));
    EXPECT_EQ(ReadFile("/etc/resolv.conf"), "nameserver\t1.1.1.1\nnameserver\t2606:4700::1111\n");
}

// Reachability runs in a child with a network of its own: only loopback,
// brought up here, and listeners this test makes.
int InOwnNetwork(const std::function<int()>& fn)
{
    // The child gets a network namespace of its own, so only its loopback exists, and that starts
    // down.
    return ApplianceTest::InChild([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "unshare: " << strerror(errno);
            return 1;
        }
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
        // Reads the loopback flags, adds IFF_UP and writes them back; the |= result is never zero,
        // so the condition depends only on the two ioctl calls.
        bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP) &&
                  ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        close(s);
        if (!up) {
            ADD_FAILURE() << "loopback: " << strerror(errno);
            return 1;
        }
        return fn();
    });
}

// A listening socket on the address; its port.
int Listen(int family, int backlog, int* port)
{
    // Binds to the loopback address with port 0 so the kernel picks a free port, which getsockname
    // then reads back into *port.
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
        sin->sin_family = AF_INET;
        sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(*sin);
    } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
        sin6->sin6_family = AF_INET6;
        sin6->sin6_addr = in6addr_loopback;
        len = sizeof(*sin6);
    }
    // On any failure, -1 is returned and *port is left unchanged.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        ADD_FAILURE() << "listen: " << strerror(errno);
        return -1;
    }
    *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return fd;
}

TEST_F(NetworkTest, Reachability)
{
    SetToolAnswer("nmblookup", "querying nasbox.invalid on 127.255.255.255\n127.0.0.1 nasbox.invalid<00>\n", 0,
                  "nasbox.invalid");
    int rc = InOwnNetwork([] {
        int port4 = 0, port6 = 0, closed = 0;
        int l4 = Listen(AF_INET, 8, &port4);
        int l6 = Listen(AF_INET6, 8, &port6);
        // A port surely closed: bound, never listened on.
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sin);
        EXPECT_EQ(bind(c, reinterpret_cast<sockaddr*>(&sin), len), 0);
        EXPECT_EQ(getsockname(c, reinterpret_cast<sockaddr*>(&sin), &len), 0);
        closed = ntohs(sin.sin_port);

        EXPECT_EQ(TENVNetIsConnected("127.0.0.1", port4, 2), 1);
        EXPECT_EQ(TENVNetIsConnected("::1", port6, 2), 1);
        // A null host counts as unreachable.
        EXPECT_EQ(TENVNetIsConnected(nullptr, port4, 2), 0);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(TENVNetIsConnected("127.0.0.1", closed, 5), 0);
        // A refused connect must return well before the 5 s time-out, showing the wait ends on
        // refusal.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        // Only the NetBIOS name service knows this one.
        EXPECT_EQ(TENVNetIsConnected("nasbox.invalid", port4, 2), 1);
        EXPECT_EQ(TENVNetIsConnected("other.invalid", port4, 2), 0);

        // A full accept queue: the handshake never completes, the time-out ends the wait.
        int full = 0;
        // A backlog of 0 plus four nonblocking connects fills the accept queue, so a further
        // handshake does not complete.
        int lf = Listen(AF_INET, 0, &full);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(full));
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)!connect(f, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            fillers.push_back(f);
        }
        t0 = std::chrono::steady_clock::now();
        // With a 1 s time-out, the call must wait roughly that long (900 ms up to 4 s), showing
        // the time-out is what ends it.
        EXPECT_EQ(TENVNetIsConnected("127.0.0.1", full, 1), 0);
        auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(4));
        for (int f : fillers) {
            close(f);
        }
        close(lf);
        close(c);
        close(l4);
        close(l6);
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // The tool must run exactly four times with these operands in this order; "::1" never appears
    // in the calls.
    EXPECT_EQ(ToolCalls("nmblookup"),
              (std::vector<std::string>{"127.0.0.1", "nasbox.invalid", "other.invalid", "127.0.0.1"}));
}

// A host text goes to the NetBIOS tool as its operand: one that would read
// as an option, or that holds a blank or a control character, is no host and
// reaches no tool.
TEST_F(NetworkTest, TextsThatAreNoHostReachNoTool)
{
    // Texts that start with '-' or are just "-", the empty text, and texts with a blank, tab,
    // newline or DEL are all refused.
    for (const char* host : {"-l/tmp/x", "--configfile=/tmp/c", "-d10", "-", "", " nasbox", "nas box", "nas\tbox",
                             "nasbox\n-d10", "nas\x7f"}) {
        SCOPED_TRACE(::testing::PrintToString(host));
        TLIBCErrSetCode(0);
        // Each one returns 0 with TLIBC_ERR_BAD_PARAM, and the check at the end confirms the tool
        // was never run.
        EXPECT_EQ(TENVNetIsConnected(host, 445, 1), 0);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    EXPECT_EQ(ToolCalls("nmblookup"), std::vector<std::string>{});
}

TEST_F(NetworkTest, InternalInterfaceCount)
{
    struct Case {
        const char* kernel;  // nullptr: no such key
        const char* maxLan;  // nullptr: absent
        int count;
    };
    // A positive kernel value wins, as "3" gives 3; "0", a non-number or no kernel file falls back
    // to the maxlanport default; with neither present the count is 1.
    const Case cases[] = {{"3\n", "2", 3}, {"0\n", "2", 2}, {"x", "4", 4}, {nullptr, "2", 2}, {nullptr, nullptr, 1}};
    for (const Case& c : cases) {
        ResetAppliance();
        // Removed first, so the cases without a kernel value find no file.
        unlink("/proc/sys/kernel/tenv_internal_netif_num");
        if (c.kernel != nullptr) {
            ASSERT_TRUE(WriteFile("/proc/sys/kernel/tenv_internal_netif_num", c.kernel));
        }
        TLIBCFileRemoveKey("/etc.defaults/tenvinfo.conf", "maxlanport");
        if (c.maxLan != nullptr) {
            Default("maxlanport", c.maxLan);
        }
        EXPECT_EQ(TENVNetInternalNetifNumGet(), c.count) << (c.kernel ? c.kernel : "-") << (c.maxLan ? c.maxLan : "-");
    }
}

TEST_F(NetworkTest, WakeOnLan)
{
    struct Case {
        const char* support;  // nullptr: absent
        const char* options;  // nullptr: absent
        int enabled;
    };
    // Support must be "yes" in any case, and the interface's options must include 'g' ("ug"
    // counts, "d" and "" do not); a missing value on either side means disabled.
    const Case cases[] = {{"yes", "g", 1},  {"yes", "d", 0}, {"yes", "", 0},   {"yes", nullptr, 0},
                          {"YES", "ug", 1}, {"no", "g", 0},  {nullptr, "g", 0}};
    for (const Case& c : cases) {
        ResetAppliance();
        TLIBCFileRemoveKey("/etc.defaults/tenvinfo.conf", "support_wol");
        if (c.support != nullptr) {
            Default("support_wol", c.support);
        }
        if (c.options != nullptr) {
            // Replaces the whole settings file with this one key for the case.
            ASSERT_TRUE(WriteFile("/etc/tenvinfo.conf", std::string("eth0_wol_options=\"") + c.options + "\"\n"));
        }
        EXPECT_EQ(TENVNetWolIsEnabled("eth0"), c.enabled)
            << (c.support ? c.support : "-") << "/" << (c.options ? c.options : "-");
    }
    // A null interface name reports disabled.
    EXPECT_EQ(TENVNetWolIsEnabled(nullptr), 0);
}

}  // namespace
