// The web server's user virtual-host files: Listen ports and host blocks.
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "stored_file.h"
#include "services/vhost.h"

namespace {

using qvxtest::ApplianceTest;

// Uses the appliance fixture unchanged; ResetAppliance gives each BadFiles case a fresh start.
class VHostTest : public ApplianceTest {};

// "ssl:port:name:root" of each host in list order.
std::string Hosts(const TENV_VHOST_INFO* p)
{
    std::string out;
    for (; p != nullptr; p = p->next) {
        out += (out.empty() ? "" : " ") + std::to_string(p->ssl) + ":" + std::to_string(p->port) + ":" +
               p->szServerName + ":" + p->szDocRoot;
    }
    return out;
}

// The port count limit is the last argument. A file with more Listen lines than the limit fails
// and logs it, while 31 lines under a limit of 31 all fit.
TEST_F(VHostTest, ListenPorts)
{
    std::string listens;
    for (int i = 0; i < 31; ++i) {
        listens += "Listen " + std::to_string(8000 + i) + "\n";
    }
    WriteFile("/usr/tenv/etc/many", listens);
    // A commented line, the directive without a port, and NameVirtualHost are skipped. Leading
    // spaces and a tab separator are accepted, which gives exactly 8080 and 8443.
    WriteFile(TENV_VHOST_FILE, "# Listen 1\n\n  Listen 8080\nListen\t8443\nListen\nNameVirtualHost *:8080\n");
    int ports[31] = {};
    EXPECT_EQ(TENVVHostPortGet("/usr/tenv/etc/many", ports, 30), -1);
    EXPECT_EQ(TENVVHostPortGet("/usr/tenv/etc/many", ports, 31), 31);
    EXPECT_EQ(TENVVHostPortGet(TENV_VHOST_FILE, ports, 30), 2);
    EXPECT_EQ(ports[0], 8080);
    EXPECT_EQ(ports[1], 8443);
    // A missing file gives no ports rather than an error; a limit of 0 fails.
    EXPECT_EQ(TENVVHostPortGet("/usr/tenv/etc/none", ports, 30), 0);
    EXPECT_EQ(TENVVHostPortGet(TENV_VHOST_FILE, ports, 0), -1);
    std::string log = SyslogText();
    EXPECT_NE(log.find("The number of virtual host port is greater than 30!!"), std::string::npos);
    EXPECT_NE(log.find("The line format is wrong!! szLine=Listen."), std::string::npos);
}

// The port comes from the VirtualHost header, "*" without a port gives 0, and a port after the
// ServerName is dropped. The root is given by its last component, quoted or not. The wildcard
// name, the block without a root and the ServerName outside any block are left out, while the
// 3000-character name is kept whole. Hosts from the SSL file come last with ssl set to 1.
TEST_F(VHostTest, HostBlocks)
{
    const std::string longName(3000, 'n');
    WriteFile(TENV_VHOST_FILE,
              "Listen 8080\nNameVirtualHost *:8080\n"
              "<VirtualHost *:8080>\n  ServerName  site.example:8080\n"
              "  DocumentRoot \"/volume1/web/site\"\n</VirtualHost>\n"
              "<VirtualHost *:8081>\nServerName *.example\nDocumentRoot /volume1/web/any\n"
              "</VirtualHost>\n"
              "<VirtualHost *:8082>\nServerName noroot\n</VirtualHost>\n"
              "<VirtualHost *>\nServerName " +
                  longName +
                  "\nDocumentRoot /volume1/web/long\n</VirtualHost>\n"
                  "ServerName outside\n");
    WriteFile(TENV_VHOST_SSL_FILE,
              "<VirtualHost *:443>\nServerName secure\nDocumentRoot /volume1/web/sec\n"
              "</VirtualHost>\n");
    TENV_VHOST_INFO* list = nullptr;
    ASSERT_EQ(TENVVHostInfoGet(&list), 3);
    EXPECT_EQ(Hosts(list), "0:8080:site.example:site 0:0:" + longName + ":long 1:443:secure:sec");
    TENVVHostInfoFree(list);
}

// Each broken layout makes the whole read fail and leave the list null.
TEST_F(VHostTest, BadFiles)
{
    struct Case {
        const char* name;
        const char* plain;  // NULL: no file
        const char* ssl;
    } cases[] = {
        {"no plain file", nullptr, ""},
        {"no SSL file", "", nullptr},
        {"nested block", "<VirtualHost *:80>\n<VirtualHost *:81>\n</VirtualHost>\n", ""},
        {"second close", "<VirtualHost *:80>\n</VirtualHost>\n</VirtualHost>\n", ""},
        {"root without a slash", "<VirtualHost *:80>\nServerName a\nDocumentRoot web\n</VirtualHost>\n", ""},
        {"FIFO for the plain file", qvxtest::kFifo, ""},
        {"FIFO for the SSL file", "Listen 80\n", qvxtest::kFifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAppliance();
        // A null text lays no file; kFifo lays a FIFO in the file's place.
        qvxtest::LayStoredFile(TENV_VHOST_FILE, c.plain);
        qvxtest::LayStoredFile(TENV_VHOST_SSL_FILE, c.ssl);
        TENV_VHOST_INFO* list = nullptr;
        EXPECT_EQ(TENVVHostInfoGet(&list), -1);
        EXPECT_EQ(list, nullptr);
        // The port-conflict check reads the Listen ports: a file it cannot
        // read has none.
        int ports[30];
        EXPECT_EQ(TENVVHostPortGet(TENV_VHOST_SSL_FILE, ports, 30), 0);
    }
    // The port-forward rule path is a fixed string.
    EXPECT_STREQ(TENVPortForwardConfPathGet(), "/etc/portforward/rule.conf");
}

}  // namespace
