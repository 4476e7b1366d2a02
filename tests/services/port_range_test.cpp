// Port-range lists, the socket-table reader and the port-conflict check with
// its four sources: port-forward rules, firewall services, settings ports and
// ports in use.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "services/port_range.h"
#include "services/vhost.h"
#include "settings.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::Setting;

// Adds nothing to ApplianceTest; the tests below use its WriteFile, Setting, InChild and
// SyslogText helpers.
class PortRangeTest : public ApplianceTest {};

// "a" or "a-b" per node, comma-joined; a node whose kind does not match its
// range shows as "?".
std::string Nodes(const TENV_SERVICE_CONF_PORT* p)
{
    std::string out;
    for (; p != nullptr; p = p->next) {
        // Only kind 1 prints an upper end; for any other kind the node is printed as its first
        // port alone, whatever its last field holds.
        const unsigned last = p->kind == 1 ? p->last : p->first;
        out += out.empty() ? "" : ",";
        out += std::to_string(p->first);
        if (p->kind == 1) {
            out += "-" + std::to_string(last);
        }
        // Kind 1 must have distinct, nonzero ends, and any other kind must have equal ends or a
        // last of 0. For example, {5, 0, kind 0} prints "5", but {10, 10, kind 1} prints "10-10?".
        if ((p->kind == 1) != (p->first != p->last && p->last != 0)) {
            out += "?";
        }
    }
    return out;
}

std::string Ranges(const TENV_PORT_RANGE_LIST* list)
{
    // Walks the chain a second time to count its nodes. " (count N)" is appended only when the
    // stored count disagrees, so an expected string like "10-30" also checks the count.
    std::string out = Nodes(list->pFirst);
    int n = 0;
    for (const TENV_SERVICE_CONF_PORT* p = list->pFirst; p != nullptr; p = p->next) {
        ++n;
    }
    return n == list->count ? out : out + " (count " + std::to_string(list->count) + ")";
}

// Owns one list from TLIBPortRangeCreate and frees it when the scope ends, so a failing ASSERT
// that returns early does not leak it.
struct RangeList {
    TENV_PORT_RANGE_LIST* p = TLIBPortRangeCreate();
    ~RangeList() { TLIBPortRangeFree(p); }
    int Add(unsigned first, unsigned last, int kind)
    {
        // The node is zero-initialised, so every field except first, last and kind is zero.
        TENV_SERVICE_CONF_PORT node{};
        node.first = first;
        node.last = last;
        node.kind = kind;
        return TLIBPortRangeAdd(p, &node);
    }
};

TEST_F(PortRangeTest, AddMergesNeighboursAndKeepsOrder)
{
    RangeList l;
    ASSERT_NE(l.p, nullptr);
    EXPECT_EQ(l.p->count, 0);
    ASSERT_EQ(l.Add(10, 20, 1), 0);
    // 21 follows 20 directly, so the two ranges become one node, 10-30, and the count is 1.
    ASSERT_EQ(l.Add(21, 30, 1), 0);
    EXPECT_EQ(Ranges(l.p), "10-30");
    EXPECT_EQ(l.p->count, 1);
    // A kind-0 node is a single port with last 0. Port 5 is not next to 10, so it stays a separate
    // node in front.
    ASSERT_EQ(l.Add(5, 0, 0), 0);
    EXPECT_EQ(Ranges(l.p), "5,10-30");
    ASSERT_EQ(l.Add(40, 44, 1), 0);
    ASSERT_EQ(l.Add(50, 0, 0), 0);
    // One range that bridges several nodes and touches the last.
    ASSERT_EQ(l.Add(6, 49, 1), 0);
    EXPECT_EQ(Ranges(l.p), "5-50");
    // Written backwards: stored smaller end first, then merged as any other.
    ASSERT_EQ(l.Add(90, 80, 1), 0);
    // Port 91 follows 90, so it joins the 80-90 node.
    ASSERT_EQ(l.Add(91, 0, 0), 0);
    EXPECT_EQ(Ranges(l.p), "5-50,80-91");
    // A node at the top of unsigned: "last + 1" must not wrap round to 0.
    RangeList top;
    ASSERT_EQ(top.Add(4294967290u, 4294967295u, 1), 0);
    // Port 5 sorts before the top node and stays separate from it.
    ASSERT_EQ(top.Add(5, 0, 0), 0);
    EXPECT_EQ(Ranges(top.p), "5,4294967290-4294967295");
    // Null arguments are refused with -1.
    EXPECT_EQ(TLIBPortRangeAdd(nullptr, nullptr), -1);
    EXPECT_EQ(TLIBPortRangeAdd(l.p, nullptr), -1);
}

TEST_F(PortRangeTest, ImportJoinOverlap)
{
    struct Case {
        const char* text;
        int ret;
        const char* ranges;
    };
    // "a:b" is a range and is stored low end first. Spaces around items are accepted, and both 0
    // and 65535 are valid. A port above 65535, a trailing non-digit or a missing start makes the
    // import return -1.
    const Case cases[] = {
        {"90:80", 0, "80-90"}, {" 1 , 5:6,8 ", 0, "1,5-6,8"}, {"0,65535", 0, "0,65535"},
        {"70000", -1, ""},     {"1:99999", -1, ""},           {"8a", -1, ""},
        {":80", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RangeList l;
        EXPECT_EQ(TLIBPortRangeImport(l.p, c.text), c.ret);
        // After a failed import, the list contents are not checked.
        if (c.ret == 0) {
            EXPECT_EQ(Ranges(l.p), c.ranges);
        }
    }

    struct OverlapCase {
        const char* first;
        const char* second;
        const char* result;
    };
    // The result holds only the ports in both lists. The second and third cases show the argument
    // order does not change it. Lists that share one port, as 10:20 and 20:30 do, give that single
    // port, and disjoint lists give an empty result.
    const OverlapCase overlaps[] = {
        {"1:100", "50,60:70,200", "50,60-70"},
        {"1:10,20:30", "5:25", "5-10,20-25"},
        {"5:25", "1:10,20:30", "5-10,20-25"},
        {"1,3,5", "2,4", ""},
        {"10:20", "20:30", "20"},
    };
    for (const OverlapCase& c : overlaps) {
        SCOPED_TRACE(std::string(c.first) + " x " + c.second);
        RangeList a, b, r;
        ASSERT_EQ(TLIBPortRangeImport(a.p, c.first), 0);
        ASSERT_EQ(TLIBPortRangeImport(b.p, c.second), 0);
        ASSERT_EQ(TLIBPortRangeOverlap(a.p, b.p, r.p), 0);
        EXPECT_EQ(Ranges(r.p), c.result);
    }

    RangeList a, b;
    ASSERT_EQ(TLIBPortRangeImport(a.p, "1:5,20"), 0);
    ASSERT_EQ(TLIBPortRangeImport(b.p, "6:19,30"), 0);
    // The first list takes the second's nodes: 1-5, 6-19 and 20 are contiguous, so they become
    // 1-20, and 30 stays separate.
    ASSERT_EQ(TLIBPortRangeJoin(a.p, b.p), 0);
    EXPECT_EQ(Ranges(a.p), "1-20,30");
    EXPECT_EQ(TLIBPortRangeJoin(a.p, nullptr), -1);
    EXPECT_EQ(TLIBPortRangeOverlap(a.p, b.p, nullptr), -1);
}

// ---- Sockets ---------------------------------------------------------------

// In a child made by InChild: a network namespace of its own with loopback
// up, so the socket tables hold only the sockets the test opens.
bool OwnNetwork()
{
    // Needs the privilege to create a network namespace; on failure the child's test is marked
    // failed.
    if (unshare(CLONE_NEWNET) != 0) {
        ADD_FAILURE() << "unshare(CLONE_NEWNET): " << strerror(errno);
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq ifr {};
    // "lo" is well within the interface-name buffer.
    strcpy(ifr.ifr_name, "lo");
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0) {
        close(fd);
    }
    // errno is the one left by whichever call failed.
    EXPECT_TRUE(up) << "loopback up: " << strerror(errno);
    return up;
}

enum class Sock { kTcp4, kUdp4, kTcp6, kUdp6 };

// A socket bound to the port (TCP ones listening), left open for the child's
// life.
bool Open(Sock kind, int port)
{
    const bool v6 = kind == Sock::kTcp6 || kind == Sock::kUdp6;
    const bool tcp = kind == Sock::kTcp4 || kind == Sock::kTcp6;
    int fd = socket(v6 ? AF_INET6 : AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    int on = 1;
    bool ok = fd >= 0;
    if (ok && v6) {
        // The socket is kept IPv6-only, bound to ::1, so it is an IPv6 socket alone.
        ok = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) == 0;
        struct sockaddr_in6 a {};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    } else if (ok) {
        struct sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    // TCP sockets must listen; UDP sockets are only bound.
    ok = ok && (!tcp || listen(fd, 1) == 0);
    EXPECT_TRUE(ok) << "socket on port " << port << ": " << strerror(errno);
    return ok;
}

TEST_F(PortRangeTest, PortsInUseFromTheSocketTables)
{
    EXPECT_EQ(InChild([] {
                  // Sockets opened: TCP 4100 on both IPv4 and IPv6, TCP 4102 on IPv6, TCP 4200 on
                  // IPv4, and UDP 4101 on IPv4 and 4103 on IPv6. If any setup fails, the child
                  // returns 1, which fails the outer expectation of 0.
                  if (!OwnNetwork() || !Open(Sock::kTcp4, 4100) || !Open(Sock::kTcp6, 4102) ||
                      !Open(Sock::kUdp4, 4101) || !Open(Sock::kUdp6, 4103) || !Open(Sock::kTcp4, 4200) ||
                      !Open(Sock::kTcp6, 4100)) {
                      return 1;
                  }
                  int ports[8] = {};
                  int count = 8;
                  // count is the array's capacity going in and the number of ports stored coming
                  // out. A last argument of 1 gives the TCP results here; 4200 lies outside
                  // 4100-4199.
                  EXPECT_EQ(TENVNetPortUsedInRangeGet(ports, &count, 4100, 4199, 1), 0);
                  // 4100 is held twice (IPv4 and IPv6) and stored once.
                  EXPECT_EQ(std::vector<int>(ports, ports + count), (std::vector<int>{4100, 4102}));
                  count = 8;
                  // With 0, only the UDP ports show, from both IPv4 and IPv6.
                  EXPECT_EQ(TENVNetPortUsedInRangeGet(ports, &count, 4000, 4199, 0), 0);
                  EXPECT_EQ(std::vector<int>(ports, ports + count), (std::vector<int>{4101, 4103}));
                  // With room for one port, the call still succeeds and stores just one, although
                  // more ports match.
                  count = 1;
                  EXPECT_EQ(TENVNetPortUsedInRangeGet(ports, &count, 0, 65535, 1), 0);
                  EXPECT_EQ(count, 1);
                  // A negative capacity is a bad parameter.
                  count = -1;
                  EXPECT_EQ(TENVNetPortUsedInRangeGet(ports, &count, 0, 65535, 1), -1);
                  EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
                  return 0;
              }),
              0);
}

// ---- The conflict check ------------------------------------------------------

struct Conflict {
    // Ids of services whose own ports are left out, separated by spaces or commas.
    const char* skip;
    const char* ports;
    const char* protocols;
    // Selects the sources: 2 port-forward rules, 4 firewall services, 8 settings ports, 16 ports
    // in use. The tests below expect bit 1 alone to select nothing, and 0 and 32 to be refused.
    int mask;
    // 1 for a conflict, 0 for none, -1 for an error.
    int ret;
    const char* nodes;  // the conflict list; NULL: not compared
};

// Runs each case and compares result and conflict list.
void CheckConflicts(const std::vector<Conflict>& cases)
{
    for (const Conflict& c : cases) {
        SCOPED_TRACE(std::string("skip [") + c.skip + "] ports [" + c.ports + "] " + c.protocols + " mask " +
                     std::to_string(c.mask));
        TENV_SERVICE_CONF_PORT* list = nullptr;
        // Clears the error code so each case starts from the same state.
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceIsPortConflict(c.skip, c.ports, c.protocols, c.mask, &list), c.ret);
        if (c.nodes != nullptr) {
            EXPECT_EQ(Nodes(list), c.nodes);
        }
        // The list is freed after every case, including those whose list is not compared.
        TENVServicePortInfoFree(list);
    }
}

TEST_F(PortRangeTest, ConflictWithPortForwardRules)
{
    // rule1 is "webcam" with s_port 8000-8010,9000 and r_port 80; rule2 is "tftp" with 69 on both.
    WriteFile(TENVPortForwardConfPathGet(),
              "[rule1]\nservice_id=\"webcam\"\nprotocol name=\"tcp\"\ns_port=\"8000-8010,9000\"\nr_port=\"80\"\n"
              "[rule2]\nservice_id=\"tftp\"\nprotocol name=\"udp\"\ns_port=\"69\"\nr_port=\"69\"\n");
    // The second rule's s_port and r_port each yield a node, hence "69,69". Skipping "tftp"
    // matches the rule's service_id, and a dangling ":" is an error.
    CheckConflicts({
        {"", "9000", "tcp", 2, 1, "9000"},
        // The rule's protocol is not compared; both ports of a rule are.
        {"", "8005:8020 80", "udp", 2, 1, "80,8005-8010"},
        {"", "69", "tcp", 2, 1, "69,69"},
        {"tftp", "69", "tcp", 2, 0, ""},
        {"", "70", "tcp", 2, 0, ""},
        // Bit 0 selects nothing.
        {"", "9000", "tcp", 1, 0, ""},
        {"", "9000:", "tcp", 2, -1, nullptr},
    });
    // This rule has no r_port. With nothing skipped the check fails, but skipping "webcam" gives
    // 0, as does a mask without bit 2.
    WriteFile(TENVPortForwardConfPathGet(), "[rule1]\nservice_id=\"webcam\"\nprotocol name=\"tcp\"\ns_port=\"8000\"\n");
    CheckConflicts({
        {"", "9000", "tcp", 2, -1, nullptr},
        {"webcam", "9000", "tcp", 2, 0, nullptr},
        {"webcam", "9000", "tcp", 4, 0, nullptr},
    });
    WriteFile(TENVPortForwardConfPathGet(), "[empty]\n");
    // A rule section with no keys makes the check fail.
    CheckConflicts({{"", "9000", "tcp", 2, -1, nullptr}});
}

TEST_F(PortRangeTest, ConflictWithFirewallServices)
{
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/cam.sc",
              "[cam]\ntitle=\"Cam\"\ndesc=\"Cam\"\ndst.ports=\"4000:4010/udp\"\n");
    // Protocol names match in any case ("UDP"). "23,22" shows the nodes are not sorted by port.
    // 3990:4005 against cam's 4000:4010 leaves 4000-4005.
    CheckConflicts({
        // ssh is TCP 22.
        {"", "22", "tcp", 4, 1, "22"},
        {"", "22", "UDP", 4, 0, ""},
        {"", "22:23", "udp,tcp", 4, 1, "23,22"},
        {"ssh", "22", "tcp", 4, 0, ""},
        {"", "3990:4005", "udp", 4, 1, "4000-4005"},
        {"cam", "3990:4005", "udp", 4, 0, ""},
        {"ssh telnet,cam", "21:4001", "tcp udp", 4, 1, nullptr},
    });
}

TEST_F(PortRangeTest, ConflictWithSettingsPorts)
{
    // In the cases below, the ftp port and the low/high pair belong to "ftp", admin_port to "kvr",
    // and syslogport to "syslog_server". Skipping an id drops its ports.
    Setting("ftpport", "2121");
    Setting("ftplowport", "55536");
    Setting("ftphighport", "55663");
    Setting("admin_port", "5000");
    Setting("syslogport", "0");
    // The settings ports conflict whatever protocol is asked, as 5000 with "udp" shows.
    CheckConflicts({
        {"", "2121,55600:55700", "tcp", 8, 1, "2121,55600-55663"},
        {"ftp", "2121,55600:55700", "tcp", 8, 0, ""},
        {"", "5000", "udp", 8, 1, "5000"},
        {"kvr", "5000", "udp", 8, 0, ""},
        // 0 is a port like any other here.
        {"", "0", "tcp", 8, 1, "0"},
        {"syslog_server", "0", "tcp", 8, 0, ""},
        {"", "70000", "tcp", 8, -1, nullptr},
    });
    // The settings overlap is merged with what the earlier sources found.
    WriteFile(TENVPortForwardConfPathGet(),
              "[rule1]\nservice_id=\"x\"\nprotocol name=\"tcp\"\ns_port=\"2122\"\nr_port=\"2122\"\n");
    // Mask 10 is 2 plus 8: the rule's 2122 and the setting's 2121 come out as one node, 2121-2122.
    CheckConflicts({{"", "2121:2122", "tcp", 10, 1, "2121-2122"}});
    Setting("ftpport", "ftp");
    // A non-numeric port setting is an error unless its owner is skipped.
    CheckConflicts({
        {"", "21", "tcp", 8, -1, nullptr},
        {"ftp", "21", "tcp", 8, 0, nullptr},
    });
}

TEST_F(PortRangeTest, ConflictArguments)
{
    TENV_SERVICE_CONF_PORT* list = nullptr;
    // Masks 0 and 32 are refused as bad parameters.
    for (int mask : {0, 32}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVServiceIsPortConflict("", "80", "tcp", mask, &list), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    // A null skip text or a null output pointer is refused.
    EXPECT_EQ(TENVServiceIsPortConflict(nullptr, "80", "tcp", 2, &list), -1);
    EXPECT_EQ(TENVServiceIsPortConflict("", "80", "tcp", 2, nullptr), -1);
    // A protocols text longer than the buffer it is lowered into.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVServiceIsPortConflict("", "80", std::string(1024, 't').c_str(), 2, &list), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    // On this failure the output stays null.
    EXPECT_EQ(list, nullptr);
}

TEST_F(PortRangeTest, ConflictWithPortsInUse)
{
    WriteFile(TENV_VHOST_FILE, "Listen 4300\n");
    WriteFile(TENV_VHOST_SSL_FILE, "Listen 4301\n");
    WriteFile(TENV_SERVICE_CONF_DIR_PACKAGE "/cam.sc",
              "[cam]\ntitle=\"Cam\"\ndesc=\"Cam\"\ndst.ports=\"4000:4010/udp\"\n");
    EXPECT_EQ(InChild([] {
                  // In use: TCP 4100 and 4300 and 22 on IPv4, TCP 4102 on IPv6, and UDP 4101 and
                  // 4005. The virtual-host files name 4300, and the SSL file 4301, while cam
                  // declares 4000:4010 for UDP.
                  if (!OwnNetwork() || !Open(Sock::kTcp4, 4100) || !Open(Sock::kUdp4, 4101) ||
                      !Open(Sock::kTcp6, 4102) || !Open(Sock::kTcp4, 4300) || !Open(Sock::kUdp4, 4005) ||
                      !Open(Sock::kTcp4, 22)) {
                      return 1;
                  }
                  // For this source, a conflict returns 1 with an empty list. Port 0 is an error
                  // here, though the settings check accepts it. A socket counts only for its own
                  // protocol: 4100 is TCP, so a "udp" query finds nothing.
                  CheckConflicts({
                      {"", "4100", "tcp", 16, 1, ""},
                      {"", "4100", "udp", 16, 0, ""},
                      {"", "4101", "udp", 16, 1, ""},
                      {"", "4102", "tcp", 16, 1, ""},
                      {"", "4050:4099,4103:4200", "tcp,udp", 16, 0, ""},
                      {"", "4099:4100", "tcp", 16, 1, ""},
                      // No protocol named: nothing to look at.
                      {"", "4100", "", 16, 0, ""},
                      {"", "0", "tcp", 16, -1, nullptr},
                      {"", "0:0", "tcp", 16, -1, nullptr},
                      {"", "x", "tcp", 16, -1, nullptr},
                      // A skipped service's own sockets are not in use.
                      {"ssh", "22", "tcp", 16, 0, ""},
                      {"telnet", "22", "tcp", 16, 1, ""},
                      {"cam", "4005", "udp", 16, 0, ""},
                      {"cam", "4005", "tcp,udp", 16, 0, ""},
                      // Only "http" skipped: its virtual hosts' sockets are its own,
                      // while the SSL file's Listen port in range is another's.
                      {"http", "4300", "tcp", 16, 0, ""},
                      {"http_extra", "4300", "tcp", 16, 0, ""},
                      {"http", "4300:4301", "tcp", 16, 1, ""},
                      {"https", "4300", "tcp", 16, 1, ""},
                      {"https", "4301", "udp", 16, 0, ""},
                  });
                  return 0;
              }),
              0);
}

TEST_F(PortRangeTest, InUseVirtualHostLimit)
{
    // Two Listen lines in the virtual-host file.
    WriteFile(TENV_VHOST_FILE, "Listen 4300\nListen 4301\n");
    EXPECT_EQ(InChild([] {
                  if (!OwnNetwork()) {
                      return 1;
                  }
                  struct Case {
                      const char* skip;
                      const char* maxvhost;
                      int ret;
                      int code;
                  };
                  // maxvhost must lie between 1 and 100. A limit of 1 fails with TLIBC_ERR_CHILD
                  // because the file has two Listen lines. With nothing skipped, even 0 is
                  // accepted.
                  const Case cases[] = {
                      {"http", "0", -1, TLIBC_ERR_BAD_PARAM},
                      {"http", "101", -1, TLIBC_ERR_BAD_PARAM},
                      {"http", "1", -1, TLIBC_ERR_CHILD},  // two Listen lines do not fit
                      {"http", "2", 0, 0},
                      {"http", "100", 0, 0},
                      // Without a skipped id the virtual hosts are not read.
                      {"", "0", 0, 0},
                  };
                  for (const Case& c : cases) {
                      SCOPED_TRACE(c.maxvhost);
                      // Each case rewrites the setting, so the order of cases does not matter.
                      Setting("maxvhost", c.maxvhost);
                      TENV_SERVICE_CONF_PORT* list = nullptr;
                      TLIBCErrSetCode(0);
                      EXPECT_EQ(TENVServiceIsPortConflict(c.skip, "4400", "tcp", 16, &list), c.ret);
                      if (c.ret < 0) {
                          EXPECT_EQ(TLIBCErrGet(), c.code);
                      }
                      TENVServicePortInfoFree(list);
                  }
                  return 0;
              }),
              0);
    // Checked in the parent after the child ends: the rejected 101 is logged.
    EXPECT_NE(SyslogText().find("wrong max vhost num: 101"), std::string::npos);
}

}  // namespace
