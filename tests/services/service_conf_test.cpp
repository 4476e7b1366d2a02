// Service definition files: the port-value reader and printer, the section
// and file readers, and the order of the enumeration over both folders.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "services/service_conf.h"

namespace {

using qvxtest::ApplianceTest;

// Adds nothing to ApplianceTest; the tests lean on its ResetAppliance, WriteFile and SyslogText
// helpers and on the per-test appliance root it sets up.
class ServiceConfTest : public ApplianceTest {};

// "kind:first:last/protocol" of each node in list order.
std::string Nodes(const TENV_SERVICE_CONF_PORT* p)
{
    std::string out;
    // A null head gives an empty string, which is what every refused case expects, since the
    // parser must leave the out pointer null on failure.
    for (; p != nullptr; p = p->next) {
        out += (out.empty() ? "" : " ") + std::to_string(p->kind) + ":" + std::to_string(p->first) + ":" +
               std::to_string(p->last) + "/" + std::to_string(p->protocol);
    }
    return out;
}

TEST_F(ServiceConfTest, PortValuesParseAndPrint)
{
    // Each item is pushed at the head, so "80,81:85" reads back as the range first. Kind 0 is a
    // single port with last 0 and kind 1 a range. Protocol bits print as 1 "tcp", 2 "udp" and 3
    // "tcp,udp", and no protocol gives 3. "90:80" is stored as written but printed low to high as
    // "80:90". Empty items such as ",," are skipped, while "/tcp" with no port at all is refused.
    struct Case {
        const char* value;
        int rc;
        const char* nodes;  // list order (the reverse of the text)
        const char* ports;  // printed back
        const char* protocols;
        const char* message;  // in syslog when refused
    } cases[] = {
        {"80", 0, "0:80:0/3", "80", "tcp,udp", nullptr},
        {"80,81:85/TCP", 0, "1:81:85/1 0:80:0/1", "81:85,80", "tcp", nullptr},
        {" 21 , 55536:55663 / tcp ", 0, "1:55536:55663/1 0:21:0/1", "55536:55663,21", "tcp", nullptr},
        {"90:80/udp", 0, "1:90:80/2", "80:90", "udp", nullptr},
        {"0/tcp", 0, "0:0:0/1", "0", "tcp", nullptr},
        {"65535,,1/udp,tcp", 0, "0:1:0/3 0:65535:0/3", "1,65535", "tcp,udp", nullptr},
        {"70000/tcp", -1, "", nullptr, nullptr, "illegal ports number, port=70000"},
        {"8a/tcp", -1, "", nullptr, nullptr, "illegal ports number, port=8a"},
        {"99999999999999999999/tcp", -1, "", nullptr, nullptr, "illegal ports number, port=9999"},
        {"80:x/tcp", -1, "", nullptr, nullptr, "illegal ports number, port=x"},
        {"80/tcp,sctp", -1, "", nullptr, nullptr, "protocol format error (tcp,sctp)"},
        {"/tcp", -1, "", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Resets the error code and syslog so that each case's message search sees only that
        // case's output.
        ResetAppliance();
        TENV_SERVICE_CONF_PORT* list = nullptr;
        // The direction argument 1 is checked below to have been stored in the head node.
        ASSERT_EQ(TENVServiceConfPortsGet(c.value, 1, &list), c.rc);
        EXPECT_EQ(Nodes(list), c.nodes);
        if (c.rc == 0) {
            char ports[64];
            char protocols[16];
            ASSERT_EQ(TENVServiceConfPortsToStr(list, ports, sizeof(ports), protocols, sizeof(protocols)), 0);
            EXPECT_STREQ(ports, c.ports);
            EXPECT_STREQ(protocols, c.protocols);
            EXPECT_EQ(list->direction, 1);
        } else {
            // Every refused value, whether a bad port or an unknown protocol, reports
            // TLIBC_ERR_BAD_PARAM.
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
            if (c.message != nullptr) {
                EXPECT_NE(SyslogText().find(c.message), std::string::npos);
            }
        }
        // Also reached with a null list after a refusal.
        TENVServicePortInfoFree(list);
    }
}

TEST_F(ServiceConfTest, PrinterRefusesMixedProtocolsAndSmallBuffers)
{
    TENV_SERVICE_CONF_PORT* list = nullptr;
    // Direction 0 here. The head node is 443:444 and its next is 8080, the reverse of the text.
    ASSERT_EQ(TENVServiceConfPortsGet("8080,443:444/tcp,udp", 0, &list), 0);
    char ports[64];
    char protocols[16];
    // "443:444,8080" needs 12 characters plus a terminator, so 9 bytes is refused rather than
    // truncated.
    EXPECT_EQ(TENVServiceConfPortsToStr(list, ports, 9, protocols, sizeof(protocols)), -1);  // "443:444,8080"
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_OUT_BUF_SMALL);
    // "tcp,udp" is 7 characters, leaving no room for the terminator in 7 bytes.
    EXPECT_EQ(TENVServiceConfPortsToStr(list, ports, sizeof(ports), protocols, 7), -1);  // "tcp,udp"
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_OUT_BUF_SMALL);
    // 13 and 8 are the exact sizes, text plus terminator, so the printer's limit is inclusive of
    // the terminator.
    ASSERT_EQ(TENVServiceConfPortsToStr(list, ports, 13, protocols, 8), 0);
    EXPECT_STREQ(ports, "443:444,8080");
    // Making the second node udp-only while the head stays tcp,udp gives a mixed list, which has
    // no single protocol string to print.
    list->next->protocol = TENV_SERVICE_PROTO_UDP;
    EXPECT_EQ(TENVServiceConfPortsToStr(list, ports, sizeof(ports), protocols, sizeof(protocols)), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_NE(SyslogText().find("Different protocol in port linked list"), std::string::npos);
    TENVServicePortInfoFree(list);
}

TEST_F(ServiceConfTest, ProtocolParseAndTable)
{
    struct Case {
        const char* text;
        int bits;
    } cases[] = {{nullptr, 3}, {"", 3}, {"TCP,udp", 3}, {" udp ", 2}, {"tcp,,tcp", 1}, {"tcp,sctp", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "NULL");
        EXPECT_EQ(TENVServiceProtocolParse(c.text), c.bits);
    }
    // Index 1 of the two-entry table is udp with bit 2, and index 2 is past the end.
    EXPECT_EQ(TENVServiceProtocolCountGet(), 2);
    int bit = 0;
    char name[4];
    ASSERT_EQ(TENVServiceProtocolBitGet(1, &bit), 0);
    EXPECT_EQ(bit, 2);
    ASSERT_EQ(TENVServiceProtocolNameGet(1, name, sizeof(name)), 0);
    EXPECT_STREQ(name, "udp");
    EXPECT_EQ(TENVServiceProtocolBitGet(2, &bit), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    // Index 0's name does not fit with its terminator in 3 bytes.
    EXPECT_EQ(TENVServiceProtocolNameGet(0, name, 3), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_OUT_BUF_SMALL);
}

TEST_F(ServiceConfTest, FileReaderSkipsBadSections)
{
    const char* path = "/usr/tenv/etc/services.d/web.sc";
    // web.ui is the only section with every key valid. "web ui" has a space in its name, no-title,
    // no-desc and no-dst each lack a required key, bad-src has an unparsable src.ports, and
    // plain_2 is valid without src.ports.
    WriteFile(path,
              "[global]\nversion=\"2\"\nsupport_key=\"supportweb\"\nrun_key=\"runweb\"\n"
              "[web.ui]\ntitle=\"Web UI\"\ndesc=\"The web pages\"\ntitle_key=\" tree : leaf_web \"\n"
              "desc_key=\"nocolon\"\nport_forward=\" YES \"\nsrc.ports=\"1024:2048/udp\"\ndst.ports=\"80,443/tcp\"\n"
              "[web ui]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"80\"\n"
              "[no-title]\ndesc=\"d\"\ndst.ports=\"80\"\n"
              "[no-desc]\ntitle=\"t\"\ndst.ports=\"80\"\n"
              "[no-dst]\ntitle=\"t\"\ndesc=\"d\"\n"
              "[bad-src]\ntitle=\"t\"\ndesc=\"d\"\nsrc.ports=\"x\"\ndst.ports=\"80\"\n"
              "[plain_2]\ntitle=\"t\"\ndesc=\"d\"\nport_forward=\"no\"\ndst.ports=\"22\"\n");
    TENV_SERVICE_CONF* list = nullptr;
    ASSERT_EQ(TENVServiceConfGet(path, &list), 0);
    ASSERT_NE(list, nullptr);
    // The quoted version string is read as the integer 2.
    EXPECT_EQ(list->version, 2);
    EXPECT_STREQ(list->szSupportKey, "supportweb");
    EXPECT_STREQ(list->szRunKey, "runweb");
    const TENV_SERVICE_CONF_SECTION* s = list->pSections;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->szName, "plain_2");  // the head: the last read
    EXPECT_EQ(s->bPortForward, 0);
    EXPECT_EQ(s->pSrcPorts, nullptr);
    s = s->next;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->szName, "web.ui");
    EXPECT_STREQ(s->szTitle, "Web UI");
    EXPECT_STREQ(s->szDesc, "The web pages");
    // A title_key is split at its colon and both halves trimmed. desc_key has no colon, so its
    // section stays empty.
    EXPECT_STREQ(s->szTitleSection, "tree");
    EXPECT_STREQ(s->szTitleKey, "leaf_web");
    EXPECT_STREQ(s->szDescSection, "");
    // " YES " is trimmed and read without regard to case as true, while "no" gave 0 above.
    EXPECT_EQ(s->bPortForward, 1);
    // The "/udp" suffix sets protocol bit 2 on the range node.
    EXPECT_EQ(Nodes(s->pSrcPorts), "1:1024:2048/2");
    EXPECT_EQ(Nodes(s->pDstPorts), "0:443:0/1 0:80:0/1");
    EXPECT_EQ(s->next, nullptr);

    // Each skipped section leaves its own syslog line, and the reader goes on to the next section.
    std::string log = SyslogText();
    for (const char* message :
         {"Section Name: [web ui]", "Get key \"title\" fail! (file: " /* no-title */, "Get key \"desc\" fail!",
          "section name: no-dst, target: dstPort", "section name: bad-src, target: srcPort"}) {
        EXPECT_NE(log.find(message), std::string::npos) << message;
    }

    // A copy of a parsed section keeps both port lists in order.
    TENV_SERVICE_CONF_SECTION* copy = nullptr;
    // Composing makes a deep copy: names and port nodes are new, so freeing the copy leaves the
    // parsed list intact.
    ASSERT_EQ(TENVServiceSectionInfoCompose(s, &copy), 0);
    EXPECT_STREQ(copy->szName, "web.ui");
    EXPECT_EQ(Nodes(copy->pDstPorts), Nodes(s->pDstPorts));
    EXPECT_NE(copy->pDstPorts, s->pDstPorts);
    TENVServiceSectionInfoFree(copy);
    // The copy was freed on its own above, as it is not linked into list.
    TENVServiceConfFree(list);
}

TEST_F(ServiceConfTest, FilesWithoutServiceSectionsAreRefused)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"[global]\nversion=\"1\"\n", "Only [global] section"},
        {"", "or 0 section"},
        {"[global]\n[only-bad]\ntitle=\"t\"\n", "Get service section fail."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ResetAppliance();
        WriteFile("/usr/tenv/etc/services.d/x", c.text);
        TENV_SERVICE_CONF* list = nullptr;
        EXPECT_EQ(TENVServiceConfGet("/usr/tenv/etc/services.d/x", &list), -1);
        // The out pointer stays null on failure, so there is nothing for the caller to free.
        EXPECT_EQ(list, nullptr);
        EXPECT_NE(SyslogText().find(c.message), std::string::npos);
    }
    TENV_SERVICE_CONF* list = nullptr;
    // A file that does not exist is refused too.
    EXPECT_EQ(TENVServiceConfGet("/usr/tenv/etc/services.d/missing", &list), -1);
}

TEST_F(ServiceConfTest, EnumOrderOverBothFolders)
{
    auto write = [](const std::string& dir, const std::string& name) {
        WriteFile(dir + "/" + name, "[" + name + "]\ntitle=\"t\"\ndesc=\"d\"\ndst.ports=\"80\"\n");
    };
    write(TENV_SERVICE_CONF_DIR_SYSTEM, "a");
    write(TENV_SERVICE_CONF_DIR_SYSTEM, "b");
    write(TENV_SERVICE_CONF_DIR_PACKAGE, "c");
    write(TENV_SERVICE_CONF_DIR_PACKAGE, "d");
    WriteFile(std::string(TENV_SERVICE_CONF_DIR_PACKAGE) + "/e", "[global]\n");  // not counted

    struct Case {
        int dirs;
        int count;
        const char* order;
    } cases[] = {{3, 4, "d c b a"}, {1, 2, "b a"}, {2, 2, "d c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dirs);
        TENV_SERVICE_CONF* list = nullptr;
        ASSERT_EQ(TENVServiceConfEnum(&list, c.dirs), c.count);
        std::string order;
        // Each file written here holds one section named like the file, so the section head names
        // its file.
        for (const TENV_SERVICE_CONF* p = list; p != nullptr; p = p->next) {
            order += (order.empty() ? "" : " ") + std::string(p->pSections->szName);
        }
        EXPECT_EQ(order, c.order);
        TENVServiceConfFree(list);
    }
    TENV_SERVICE_CONF* list = nullptr;
    // 4 is neither folder bit and is refused.
    EXPECT_EQ(TENVServiceConfEnum(&list, 4), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(ServiceConfTest, ComposeChecksThePortItem)
{
    struct Case {
        TENV_SERVICE_CONF_PORT port;
        int rc;
    } cases[] = {
        {{1, 0, 1, 80, 0, nullptr}, 0},  {{0, 1, 2, 80, 90, nullptr}, 0}, {{2, 0, 1, 80, 0, nullptr}, -1},
        {{1, 2, 1, 80, 0, nullptr}, -1}, {{1, 0, 4, 80, 0, nullptr}, -1}, {{1, 1, 1, 90, 80, nullptr}, -1},
    };
    TENV_SERVICE_CONF_PORT* list = nullptr;
    for (const Case& c : cases) {
        EXPECT_EQ(TENVServicePortInfoCompose(&c.port, &list), c.rc);
    }
    // Only the two accepted items remain, the later one at the head. Unlike the text parser,
    // composing refuses a reversed range such as 90:80.
    EXPECT_EQ(Nodes(list), "1:80:90/2 0:80:0/1");
    TENVServicePortInfoFree(list);
}

}  // namespace
