/*
 * Fetches the domain list chosen by kind (0 or 1) with the domain tool, in ADS or RPC mode. Each
 * server item is tried first with the stored wbinfo credentials, then with the machine account. In
 * ADS mode, when the server list is empty or contains '*', the fetch is also tried without naming
 * a server. Fetch turns the word list into the null-terminated array WINIDomainListFetch takes.
 */
#include <syslog.h>

#include <cstring>
#include <string>
#include <vector>

#include "shares/win.h"
#include "wins_internal.h"

namespace {

int Fetch(const std::vector<std::string>& words, const std::string& out, const char* input)
{
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    // WINIDomainListFetch reads words up to the first null, so this end marker is required.
    argv.push_back(nullptr);
    return WINIDomainListFetch(argv.data(), out.c_str(), input);
}

}  // namespace

int WINIDomainListQueryServers(int kind, const char* szServers)
{
    if (szServers == nullptr || (kind != 0 && kind != 1)) {
        syslog(LOG_ERR, "%s:%d get domain info: invalid paramter", __FILE_NAME__, __LINE__);
        return -1;
    }
    const bool ads = TENVWinIsADS() == 1;
    const std::string mode = ads ? "ads" : "rpc";
    const std::string sub = qvx::shares::DomainListWord(kind);
    const std::string out = qvx::shares::DomainListTemp(kind);
    const std::string net = qvx::shares::kNetTool;

    char domain[129] = {};
    char user[1025] = {};
    char pass[1025] = {};
    // Credentials count only when the lookup returns 0; otherwise only machine-account tries are
    // made.
    const bool creds = TENVWinGetWbinfoAuthUser(domain, sizeof(domain), user, sizeof(user), pass, sizeof(pass)) == 0;
    const std::vector<std::string> items = qvx::shares::ServerItems(szServers);
    int rc = -1;
    if (creds) {
        for (const std::string& item : items) {
            if (Fetch({net, mode, sub, "-S", item, "-U", user}, out, pass) == 0) {
                rc = 0;
                break;
            }
        }
    }
    // The machine account needs no stored password.
    for (size_t i = 0; rc != 0 && i < items.size(); ++i) {
        if (Fetch({net, mode, sub, "-S", items[i], "-P"}, out, nullptr) == 0) {
            rc = 0;
        }
    }
    // For example, an empty server list in ADS mode leaves the item loops with nothing to try, so
    // only these server-less fetches run.
    if (rc != 0 && ads && (szServers[0] == '\0' || strchr(szServers, '*') != nullptr)) {
        if ((creds && Fetch({net, "ads", sub, "-U", user}, out, pass) == 0) ||
            Fetch({net, "ads", sub, "-P"}, out, nullptr) == 0) {
            rc = 0;
        }
    }
    // The stored password is wiped before returning on every path.
    explicit_bzero(pass, sizeof(pass));
    return rc;
}
