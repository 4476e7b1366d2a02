#include <sys/socket.h>

#include <cstring>
#include <span>
#include <string>

#include "core/err.h"
#include "qvx/line_value.h"
#include "qvx/replace_file.h"
#include "qvx/store_lock.h"
#include "services/network.h"
#include "storage/fs.h"

namespace {

constexpr const char* kDhcpdDir = "/etc/dhcpd";

std::string Field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define FIELD(conf, name) Field((conf).name, sizeof((conf).name))

bool IsIpv4(const std::string& text) { return NETIIpFamilyGet(text.c_str()) == AF_INET; }

// Every value goes into a line of the DHCP server's own configuration or a
// file name: a ',' or a line break in one would add options of its own. The
// files are named "dhcpd-<interface>-<tag>": with no '-' in the interface
// the first '-' after it ends it, so two scopes never share their files
// ("eth0" with "guest-lan" and "eth0-guest" with "lan" would).
bool ScopeIsValid(const TENV_DHCP_SERVER_CONF& c)
{
    std::string dns2 = FIELD(c, dns2);
    const std::string interface = FIELD(c, interface);
    return qvx::services::NetNameIsValid(interface.c_str()) && interface.find('-') == std::string::npos &&
           qvx::services::NetNameIsValid(FIELD(c, tag).c_str()) && IsIpv4(FIELD(c, start)) && IsIpv4(FIELD(c, end)) &&
           IsIpv4(FIELD(c, netmask)) && IsIpv4(FIELD(c, router)) && IsIpv4(FIELD(c, dns1)) &&
           (dns2.empty() || IsIpv4(dns2)) && c.leaseTime > 0 && !qvx::HasControl(FIELD(c, domainSearch));
}

std::string ConfText(const TENV_DHCP_SERVER_CONF& c)
{
    std::string tag = FIELD(c, tag);
    std::string text = "interface=" + FIELD(c, interface) + "\n";
    text += "dhcp-range=set:" + tag + "," + FIELD(c, start) + "," + FIELD(c, end) + "," + FIELD(c, netmask) + "," +
            std::to_string(c.leaseTime) + "\n";
    text += "dhcp-option=tag:" + tag + ",option:router," + FIELD(c, router) + "\n";
    std::string search = FIELD(c, domainSearch);
    if (!search.empty()) {
        text += "dhcp-option=tag:" + tag + ",option:domain-search," + search + "\n";
    }
    std::string dns2 = FIELD(c, dns2);
    text += "dhcp-option=tag:" + tag + ",option:dns-server," + FIELD(c, dns1) + (dns2.empty() ? "" : "," + dns2) + "\n";
    return text;
}

}  // namespace

namespace {

// The scope's settings (when writeScope) and its switch, as one change: both
// copies made whole before either is renamed in, ".conf" first, so that
// ".info" says "yes" only once the settings are in place, and a failure at
// any step leaves the scope as it was. Every writer of a scope holds its
// store lock from its look at the files through this write.
int WriteScope(const TENV_DHCP_SERVER_CONF* pConf, bool writeScope, bool enable)
{
    if (pConf == nullptr || !ScopeIsValid(*pConf)) {
        TLIBC_LOG_ERR("Bad parameters.");
        return 0;
    }
    // The DHCP server reads the scopes as root: the folder is root's alone
    // whatever the caller's umask.
    if (TENVFSMkdirP(kDhcpdDir, nullptr, 0, static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0755) != 0) {
        TLIBC_LOG_ERR("Failed to mkdir [%s]", kDhcpdDir);
        return 0;
    }
    const std::string name = "dhcpd-" + FIELD(*pConf, interface) + "-" + FIELD(*pConf, tag);
    qvx::StoreLock lock(name.c_str());
    if (!lock.ok()) {
        return 0;
    }
    const std::string base = std::string(kDhcpdDir) + "/" + name;
    const std::string conf = base + ".conf";
    const std::string confText = ConfText(*pConf);
    const std::string info = base + ".info";
    const std::string infoText = std::string("enable=\"") + (enable ? "yes" : "no") + "\"\n";
    const qvx::FileContent both[] = {{conf.c_str(), confText}, {info.c_str(), infoText}};
    const std::span<const qvx::FileContent> files = writeScope ? std::span(both) : std::span(both).subspan(1);
    if (qvx::ReplaceFiles(files) != 0) {
        TLIBC_LOG_ERR("Failed to set config file of dhcp server [%s].", base.c_str());
        return 0;
    }
    return 1;
}

}  // namespace

int TENVNetDhcpServerConfigSet(const TENV_DHCP_SERVER_CONF* pConf, int enable)
{
    return WriteScope(pConf, enable != 0, enable != 0);
}

int qvx::services::DhcpServerScopeSet(const TENV_DHCP_SERVER_CONF& conf, bool enable)
{
    return WriteScope(&conf, true, enable);
}
