#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/io.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "services/ddns.h"
#include "services/network.h"

namespace {

constexpr const char* kSecretsTmp = "/etc/ppp/pap-secrets.tmp";

// The link scripts' shell reads "/etc/ppp/pppoe.conf": its values may hold
// nothing a shell would act on.
bool UserIsValid(const std::string& user)
{
    if (user.empty()) {
        return false;
    }
    for (char c : user) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  strchr(".@_-+#", c) != nullptr;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The user name as both files hold it: a backslash before every '#'.
std::string UserEscape(const std::string& user)
{
    std::string out;
    for (char c : user) {
        if (c == '#') {
            out += '\\';
        }
        out += c;
    }
    return out.substr(0, 511);
}

}  // namespace

int TENVServicePPPoEConfSet(PPPoEConf conf)
{
    std::string eth(conf.ETH, strnlen(conf.ETH, sizeof(conf.ETH)));
    std::string user(conf.USER, strnlen(conf.USER, sizeof(conf.USER)));
    std::string secret(conf.secret, strnlen(conf.secret, sizeof(conf.secret)));
    if (!qvx::services::NetNameIsValid(eth.c_str()) || !UserIsValid(user) || qvx::HasControl(secret)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (TLIBCFileSetKeyValue(TENV_PPPOE_CONF_FILE, "ETH", eth.c_str(), "%s=%s\n") < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", __FILE_NAME__, __LINE__, TENV_PPPOE_CONF_FILE);
        return -1;
    }
    std::string escaped = UserEscape(user);
    if (TLIBCFileSetKeyValue(TENV_PPPOE_CONF_FILE, "USER", escaped.c_str(), "%s=%s\n") < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", __FILE_NAME__, __LINE__, TENV_PPPOE_CONF_FILE);
        return -1;
    }
    unlink(kSecretsTmp);
    qvx::Fd fd(open(kSecretsTmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        syslog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)", __FILE_NAME__, __LINE__,
               strerror(errno));
        return -1;
    }
    std::string line = escaped + "\t*\t" + secret + "\n";
    if (!qvx::WriteAll(fd.get(), line.data(), line.size())) {
        syslog(LOG_ERR, "%s (%d) Failed to write PPPoE setting (%s)", __FILE_NAME__, __LINE__, strerror(errno));
        unlink(kSecretsTmp);
        return -1;
    }
    if (fsync(fd.get()) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to fflush PPPoE setting.(%s)", __FILE_NAME__, __LINE__, strerror(errno));
        unlink(kSecretsTmp);
        return -1;
    }
    fd.reset();
    if (rename(kSecretsTmp, TENV_PAP_SECRETS_FILE) != 0) {
        unlink(kSecretsTmp);
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
    }
    chmod(TENV_PAP_SECRETS_FILE, 0600);
    return 0;
}
