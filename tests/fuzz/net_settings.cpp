// The services' settings and their texts, damaged or planted: port ranges,
// service definition files with the firewall services and an adapter's
// rules over them, the web server's virtual hosts, network addresses and an
// interface file, and the DDNS and PPPoE settings. A port range is sorted,
// never overlapping or touching, and reads back from its own text; a
// definition's ports read back from their text; a rule names only known
// services; DDNS and PPPoE settings read, written and read again are the
// same; every text lands terminated in its field.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/conf.h"
#include "fuzz_input.h"
#include "services/ddns.h"
#include "services/firewall.h"
#include "services/network.h"
#include "services/port_range.h"
#include "services/service_conf.h"
#include "services/vhost.h"

namespace {

// The ranges of a list as "first:last,..."; fails when the list breaks its
// order.
std::string RangeText(const TENV_PORT_RANGE_LIST* list)
{
    std::string out;
    int count = 0;
    // Starting at -2 lets a first range that begins at port 0 pass the gap test, since 0 is not at
    // or below -2 + 1 = -1.
    long previous = -2;
    for (const TENV_SERVICE_CONF_PORT* p = list->pFirst; p != nullptr; p = p->next, count++) {
        // Each node must satisfy four rules. Its first port is not above its last, and no port
        // exceeds 65535. Its first port must exceed the previous last by at least 2, so 10:20
        // followed by 21:30 fails as touching. Its kind must be 1 for a span and 0 for a single
        // port.
        if (p->first > p->last || p->last > 65535 || static_cast<long>(p->first) <= previous + 1 ||
            p->kind != (p->first != p->last ? 1 : 0)) {
            qvxfuzz::Fail("a port range out of order, overlapping, touching or of the wrong kind");
        }
        previous = p->last;
        out += (out.empty() ? "" : ",") + std::to_string(p->first) + ":" + std::to_string(p->last);
    }
    // The list's stored count must equal the number of nodes walked; a mismatch fails.
    if (count != list->count) {
        qvxfuzz::Fail("a port range's count is not its nodes'");
    }
    return out;
}

void PortRanges(const std::string& a, const std::string& b)
{
    TENV_PORT_RANGE_LIST* first = TLIBPortRangeCreate();
    TENV_PORT_RANGE_LIST* second = TLIBPortRangeCreate();
    TENV_PORT_RANGE_LIST* both = TLIBPortRangeCreate();
    TENV_PORT_RANGE_LIST* again = TLIBPortRangeCreate();
    // Checks run only when both texts import with result 0. If either import is refused, the lists
    // are only freed.
    if (TLIBPortRangeImport(first, a.c_str()) == 0 && TLIBPortRangeImport(second, b.c_str()) == 0) {
        const std::string text = RangeText(first);
        // Re-importing the canonical text must succeed and produce that same text again.
        if (TLIBPortRangeImport(again, text.c_str()) != 0 || RangeText(again) != text) {
            qvxfuzz::Fail("a port range does not read back from its own text");
        }
        // What two lists share lies in each; joined, they hold both.
        if (TLIBPortRangeOverlap(first, second, both) == 0) {
            // Called only for its order, gap and count checks; the text is not used.
            RangeText(both);
            // The overlap lies inside the first list, so joining the first list into it must give
            // exactly the first list's text.
            if (TLIBPortRangeJoin(both, first) == 0 && RangeText(both) != text) {
                qvxfuzz::Fail("the overlap of two ranges is not inside the first");
            }
        }
    }
    // All four lists are freed whichever branch was taken, including after a refused import.
    for (TENV_PORT_RANGE_LIST* l : {first, second, both, again}) {
        TLIBPortRangeFree(l);
    }
}

// A port list as sorted items, whatever order the parser left them in.
std::vector<std::string> PortItems(const TENV_SERVICE_CONF_PORT* list)
{
    std::vector<std::string> out;
    for (const TENV_SERVICE_CONF_PORT* p = list; p != nullptr; p = p->next) {
        // For kind 1 the ends are ordered with min and max, so a span stored as 30..10 compares
        // equal to 10..30. Other kinds use the first port alone.
        const unsigned lo = p->kind == 1 ? std::min(p->first, p->last) : p->first;
        const unsigned hi = p->kind == 1 ? std::max(p->first, p->last) : p->first;
        out.push_back(std::to_string(p->kind) + " " + std::to_string(lo) + "-" + std::to_string(hi) + " " +
                      std::to_string(p->protocol) + " " + std::to_string(p->direction));
    }
    // Sorting makes the comparison independent of the order the parser built the list in.
    std::sort(out.begin(), out.end());
    return out;
}

void CheckPortsText(const TENV_SERVICE_CONF_PORT* list, int direction)
{
    if (list == nullptr) {
        return;
    }
    char ports[4096];
    char protocols[64];
    // A nonzero result skips the round trip without failing.
    if (TENVServiceConfPortsToStr(list, ports, sizeof(ports), protocols, sizeof(protocols)) != 0) {
        return;
    }
    TENV_SERVICE_CONF_PORT* back = nullptr;
    // The two texts are joined as "ports/protocols" for the reader to parse back.
    const std::string value = std::string(ports) + "/" + protocols;
    // The direction passed in is 1 for destination ports and 0 for source ports, matching the
    // calls below. The reread items must equal the original ones as sorted multisets.
    if (TENVServiceConfPortsGet(value.c_str(), direction, &back) != 0 || PortItems(back) != PortItems(list)) {
        qvxfuzz::Fail("a definition's ports do not read back from their text");
    }
    TENVServicePortInfoFree(back);
}

void Definitions(const std::string& definition, const std::string& rules)
{
    // The definition is planted as a file named "fuzz" in the package definition directory.
    const std::string path = std::string(TENV_SERVICE_CONF_DIR_PACKAGE) + "/fuzz";
    qvxfuzz::WriteFile(path, definition);
    TENV_SERVICE_CONF* confs = nullptr;
    if (TENVServiceConfGet(path.c_str(), &confs) == 0) {
        for (const TENV_SERVICE_CONF* c = confs; c != nullptr; c = c->next) {
            qvxfuzz::RequireField(c->szSupportKey, "a support key without its NUL");
            for (const TENV_SERVICE_CONF_SECTION* s = c->pSections; s != nullptr; s = s->next) {
                qvxfuzz::RequireField(s->szTitle, "a service title without its NUL");
                qvxfuzz::RequireField(s->szDescKey, "a description key without its NUL");
                // Destination ports are required for every section; source ports may be null,
                // which CheckPortsText accepts.
                if (s->pDstPorts == nullptr) {
                    qvxfuzz::Fail("a service read without its destination ports");
                }
                CheckPortsText(s->pDstPorts, 1);
                CheckPortsText(s->pSrcPorts, 0);
            }
        }
    }
    TENVServiceConfFree(confs);

    qvxfuzz::WriteFile("/tmp/fuzz-fw/eth0.conf", rules);
    TENV_FW_ADAPTER* adapter = nullptr;
    // n is the adapter's rule count. Rules are checked only when n is positive and at least one
    // known service enumerates.
    const int n = TENVFirewallRuleGetByAdapter("/tmp/fuzz-fw", "eth0", &adapter);
    TENV_FW_SERVICE* services = nullptr;
    if (n > 0 && TENVFirewallServiceEnum(&services) > 0) {
        int count = 0;
        for (const TENV_FW_RULES* r = adapter->pRules; r != nullptr; r = r->next, count++) {
            qvxfuzz::RequireField(r->szSource, "a rule's source without its NUL");
            if (r->szPorts == nullptr || r->szPorts[0] == '\0' || r->protocol < 1) {
                qvxfuzz::Fail("a rule without ports or protocol");
            }
            // Only port texts beginning with "SYS:" name services; every other rule is past the
            // checks above and needs nothing more.
            if (strncmp(r->szPorts, "SYS:", 4) != 0) {
                continue;
            }
            std::string ids(r->szPorts + 4);
            // Using <= visits a trailing empty id. For "a,,b" the ids are "a" (comma at 1), ""
            // (comma at 2, skipped), then "b" (no comma, clamped to 4). The loop ends when at
            // reaches 5.
            for (size_t at = 0; at <= ids.size();) {
                size_t comma = std::min(ids.find(',', at), ids.size());
                const std::string id = ids.substr(at, comma - at);
                if (!id.empty() && TENVFirewallServiceFind(services, id.c_str()) == nullptr) {
                    qvxfuzz::Fail("a rule names a service that is not known");
                }
                at = comma + 1;
            }
        }
        // Every rule is walked, including the non-SYS ones skipped above, so the walk must reach
        // exactly n rules.
        if (count != n) {
            qvxfuzz::Fail("the rule count is not the rules'");
        }
    }
    TENVFirewallServiceFree(services);
    TENVFirewallAdapterFree(adapter);
}

void VirtualHosts(const std::string& plain, const std::string& ssl, int capacity)
{
    qvxfuzz::WriteFile(TENV_VHOST_FILE, plain);
    qvxfuzz::WriteFile(TENV_VHOST_SSL_FILE, ssl);
    TENV_VHOST_INFO* list = nullptr;
    const int n = TENVVHostInfoGet(&list);
    int count = 0;
    for (const TENV_VHOST_INFO* v = list; v != nullptr; v = v->next, count++) {
        if (v->szServerName == nullptr || v->szDocRoot == nullptr || v->szServerName[0] == '\0' ||
            v->szDocRoot[0] == '\0') {
            qvxfuzz::Fail("a virtual host without its name or folder");
        }
    }
    // A negative result means the read failed, and the count is then not compared.
    if (n >= 0 && count != n) {
        qvxfuzz::Fail("the host count is not the hosts'");
    }
    TENVVHostInfoFree(list);
    // capacity is between 1 and 8 (see the caller), so the buffer is never empty.
    std::vector<int> ports(static_cast<size_t>(capacity));
    // Reporting more ports than the buffer holds fails the run.
    if (TENVVHostPortGet(TENV_VHOST_FILE, ports.data(), capacity) > capacity) {
        qvxfuzz::Fail("more ports than room for them");
    }
}

void Network(std::string text, const std::string& ifcfg)
{
    // The text is cut to 19 characters so the copy into the 20-byte mask buffer keeps its NUL. The
    // longest dotted quad needs only 15.
    text.resize(std::min<size_t>(text.size(), 19));
    int parts[4];
    const int nParts = TENVNetIpSplit(text.c_str(), parts);
    if (TENVNetIsIpAddr(text.c_str()) == 1 && nParts != 4) {
        qvxfuzz::Fail("an address that does not split into four parts");
    }
    NETIIpFamilyGet(text.c_str());
    char mask[20];
    snprintf(mask, sizeof(mask), "%s", text.c_str());
    if (TENVNetIsIpMask(mask) == 1) {
        int maskParts[4];
        if (TENVNetIpSplit(mask, maskParts) != 4) {
            qvxfuzz::Fail("a mask that does not split into four parts");
        }
        const int bits = TENVNetMaskBitsGet(maskParts);
        const uint32_t word = static_cast<uint32_t>(maskParts[0]) << 24 | maskParts[1] << 16 | maskParts[2] << 8 |
                              static_cast<uint32_t>(maskParts[3]);
        // A prefix of 24 must give ~0u << 8 = 0xFFFFFF00. Zero bits is handled apart because a
        // shift by 32 is undefined.
        if (bits < 0 || bits > 32 || word != (bits == 0 ? 0u : ~0u << (32 - bits))) {
            qvxfuzz::Fail("a mask's prefix length is not its bits'");
        }
    }
    // An interface file, written with checked values over what stood there.
    qvxfuzz::WriteFile("/etc/sysconfig/network-scripts/ifcfg-eth9", ifcfg);
    TENV_NET_IF_CONF iface{TENV_NET_IF_PLAIN, "eth9", ""};
    TENV_NET_IP_CONF ip{};
    ip.isStatic = 1;
    ip.onBoot = 1;
    snprintf(ip.address, sizeof(ip.address), "%s", TENVNetIsIpAddr(text.c_str()) == 1 ? text.c_str() : "10.0.0.9");
    snprintf(ip.netmask, sizeof(ip.netmask), "255.255.255.0");
    if (TENVNetBridgeConfigSet(&ip, &iface) == 0) {
        char got[64];
        const char* file = "/etc/sysconfig/network-scripts/ifcfg-eth9";
        // A lookup result of 0 or less counts as a missing key. Both IPADDR and DEVICE must read
        // back as written.
        if (TLIBCFileGetKeyValue(file, "IPADDR", got, sizeof(got), 0) <= 0 || strcmp(got, ip.address) != 0 ||
            TLIBCFileGetKeyValue(file, "DEVICE", got, sizeof(got), 0) <= 0 || strcmp(got, "eth9") != 0) {
            qvxfuzz::Fail("an interface file does not read back as written");
        }
    }
}

// The settings that are written; a net other than "LAN" and "PPPOE" is
// written as "MANUAL", which it means.
std::string DdnsText(const TENV_DDNS_CONF& c)
{
    // Any net other than LAN or PPPOE is compared as MANUAL, so the reread text matches after the
    // writer stores it that way.
    const std::string net = strcmp(c.net, "LAN") == 0 || strcmp(c.net, "PPPOE") == 0 ? c.net : "MANUAL";
    return std::string(c.service) + "|" + c.provider + "|" + c.hostname + "|" + c.username + "|" + c.passwd + "|" +
           net + "|" + c.ip + "|" + c.enable_heartbeat;
}

void Ddns(const std::string& provider, const std::string& conf, const std::string& info)
{
    qvxfuzz::WriteFile(TENV_DDNS_CONF_FILE, conf);
    qvxfuzz::WriteFile(TENV_DDNS_INFO_FILE, info);
    TENV_DDNS_CONF got{};
    // The reader reports success as 1, while the writer below reports success as 0.
    if (TENVDDNSConfigGet(provider.c_str(), &got) != 1) {
        return;
    }
    qvxfuzz::RequireField(got.status, "a DDNS status without its NUL");
    qvxfuzz::RequireField(got.lastUpdated, "a DDNS update time without its NUL");
    const std::string first = DdnsText(got);
    if (TENVDDNSConfigSet(provider.c_str(), &got) != 0) {
        return;
    }
    TENV_DDNS_CONF again{};
    if (TENVDDNSConfigGet(provider.c_str(), &again) != 1 || DdnsText(again) != first) {
        // Both texts are printed before failing so the differing field can be seen.
        fprintf(stderr, "read:  %s\nagain: %s\n", first.c_str(), DdnsText(again).c_str());
        qvxfuzz::Fail("DDNS settings written do not read back the same");
    }
}

void Pppoe(const std::string& conf, const std::string& secrets)
{
    qvxfuzz::WriteFile(TENV_PPPOE_CONF_FILE, conf);
    qvxfuzz::WriteFile(TENV_PAP_SECRETS_FILE, secrets);
    PPPoEConf got;
    // A failed read or an empty user ends the case without checks.
    if (TENVServicePPPoEConfGet(&got) != 0 || got.USER[0] == '\0') {
        return;
    }
    qvxfuzz::RequireField(got.ETH, "a PPPoE interface without its NUL");
    qvxfuzz::RequireField(got.USER, "a PPPoE user without its NUL");
    qvxfuzz::RequireField(got.secret, "a PPPoE secret without its NUL");
    if (TENVServicePPPoEConfSet(got) != 0) {
        return;
    }
    PPPoEConf again;
    // Only the interface, user and secret are compared after the rewrite.
    if (TENVServicePPPoEConfGet(&again) != 0 || strcmp(again.ETH, got.ETH) != 0 || strcmp(again.USER, got.USER) != 0 ||
        strcmp(again.secret, got.secret) != 0) {
        qvxfuzz::Fail("PPPoE settings written do not read back the same");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    // The first byte selects the case and, for virtual hosts, also the port capacity.
    const int op = in.Byte();
    const std::string a = in.Text(4096);
    const std::string b = in.Text(4096);
    // The third text is used only by the DDNS case.
    const std::string c = in.Text(4096);
    switch (op % 6) {
    case 0:
        PortRanges(a, b);
        break;
    case 1:
        Definitions(a, b);
        break;
    case 2:
        // Capacity is op / 6 % 8 + 1. For op 20, 20 % 6 = 2 picks this case, and 20 / 6 = 3, 3 % 8
        // + 1 gives capacity 4.
        VirtualHosts(a, b, op / 6 % 8 + 1);
        break;
    case 3:
        Network(a, b);
        break;
    case 4:
        Ddns(a, b, c);
        break;
    // The default takes op % 6 == 5, so every selector value has a case.
    default:
        Pppoe(a, b);
        break;
    }
    return 0;
}
