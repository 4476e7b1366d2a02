#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "pppoe/pppoe_internal.h"
#include "qvx/io.h"
#include "qvx/line_value.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "qvx/set_keys.h"
#include "qvx/store_lock.h"
#include "services/ddns.h"
#include "services/network.h"

namespace {

// The fixed name older sets wrote the secrets through; one they left holds
// a secret.
constexpr const char* kOldSecretsTmp = "/etc/ppp/pap-secrets.tmp";

// The PPP daemon reads the secret as one word of "/etc/ppp/pap-secrets" and
// this library's reader takes it trimmed: a secret that either would read
// otherwise (blanks, quotes, a backslash, a comment mark in front) would
// log in with another password.
bool SecretIsValid(const std::string& secret)
{
    return !qvx::HasControl(secret) && qvx::ReadsBackBare(secret) &&
           secret.find_first_of(" \"'\\") == std::string::npos && (secret.empty() || secret[0] != '#');
}

// What "/etc/ppp/pppoe.conf" held for a key before the set: put back when a
// later step fails, so that the two files never name different users.
struct Saved {
    const char* key;
    bool present = false;
    std::string value;
};

bool Save(Saved* saved)
{
    struct stat st {};
    if (lstat(TENV_PPPOE_CONF_FILE, &st) != 0 && errno == ENOENT) {
        return true;  // the first set: nothing to put back but absence
    }
    char value[1024];
    int rc = TLIBCFileGetKeyValue(TENV_PPPOE_CONF_FILE, saved->key, value, sizeof(value), 0);
    if (rc < 0) {
        return false;
    }
    saved->present = rc > 0;
    saved->value = saved->present ? value : "";
    return true;
}

// ETH and USER written, or put back as saved (a key absent before
// removed), in one rewrite: a full volume leaves the file whole old or whole
// new. 0, or -1 with the code.
int SetBoth(const Saved (&keys)[2])
{
    qvx::SzHash set(64);
    qvx::SzHash remove(64);
    if (!set || !remove) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    for (const Saved& k : keys) {
        TLIBSZHASH** into = k.present ? set.addr() : remove.addr();
        if (TLIBCSzHashSetValue(into, k.key, k.value.c_str()) < 0) {
            return -1;
        }
    }
    // The link scripts' shell takes a key's last line: no older one stays.
    return qvx::conf::SetKeysOnce(TENV_PPPOE_CONF_FILE, set.get(), remove.get(), "%s=%s\n") < 0 ? -1 : 0;
}

void PutBack(const Saved (&saved)[2])
{
    if (SetBoth(saved) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to put ETH and USER of %s back", __FILE_NAME__, __LINE__, TENV_PPPOE_CONF_FILE);
    }
}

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

// The secrets file's text as it stands ("" when there is none, or it is no
// regular file).
std::string SecretsNow()
{
    qvx::Fd fd;
    if (qvx::OpenRegular(TENV_PAP_SECRETS_FILE, O_RDONLY, qvx::Trust::kAny, &fd) != qvx::Opened::kOk) {
        return "";
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof(buf))) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// text in a secrets file of this call's own beside the real one, 0600,
// synced and closed; false (logged, code set) when it cannot be written.
bool SecretsMake(qvx::conf::TempCopy* pCopy, const std::string& text)
{
    if (pCopy->Make(TENV_PAP_SECRETS_FILE, 0600) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to open tmp file to write PPPoE setting (%s)", __FILE_NAME__, __LINE__,
               strerror(errno));
        return false;
    }
    if (!qvx::WriteAll(pCopy->fd(), text.data(), text.size()) || fchmod(pCopy->fd(), 0600) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to write PPPoE setting (%s)", __FILE_NAME__, __LINE__, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
    }
    if (fsync(pCopy->fd()) != 0 || !pCopy->Close()) {
        syslog(LOG_ERR, "%s (%d) Failed to fflush PPPoE setting.(%s)", __FILE_NAME__, __LINE__, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
    }
    return true;
}

bool SecretsPut(qvx::conf::TempCopy* pCopy)
{
    if (rename(pCopy->name().c_str(), TENV_PAP_SECRETS_FILE) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to replace %s (%s)", __FILE_NAME__, __LINE__, TENV_PAP_SECRETS_FILE,
               strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), false;
    }
    pCopy->Forget();
    pCopy->SyncDir(TENV_PAP_SECRETS_FILE);
    return true;
}

}  // namespace

int TENVServicePPPoEConfSet(PPPoEConf conf)
{
    std::string eth(conf.ETH, strnlen(conf.ETH, sizeof(conf.ETH)));
    std::string user(conf.USER, strnlen(conf.USER, sizeof(conf.USER)));
    std::string secret(conf.secret, strnlen(conf.secret, sizeof(conf.secret)));
    if (!qvx::services::NetNameIsValid(eth.c_str()) || !UserIsValid(user) || !SecretIsValid(secret)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // One lock across both files: another set between the two would leave
    // a user in one and another's secret in the other.
    qvx::StoreLock lock(qvx::pppoe::kStore);
    if (!lock.ok()) {
        return -1;
    }
    unlink(kOldSecretsTmp);
    // The secrets go in place last, once the user is written: a failure
    // before leaves the settings as they were, and the secrets with the old
    // user's line.
    const std::string escaped = UserEscape(user);
    const std::string line = escaped + "\t*\t" + secret + "\n";
    Saved saved[] = {{"ETH", false, ""}, {"USER", false, ""}};
    if (!Save(&saved[0]) || !Save(&saved[1])) {
        syslog(LOG_ERR, "%s (%d) Failed to read %s", __FILE_NAME__, __LINE__, TENV_PPPOE_CONF_FILE);
        return -1;
    }
    // A new user: its line goes in first beside the old ones, so that
    // whichever user the settings name when a power cut stops the set, the
    // secrets hold that user's own line (the new one first, as readers take
    // the first).
    if (!saved[1].present || saved[1].value != escaped) {
        qvx::conf::TempCopy both;
        if (!SecretsMake(&both, line + SecretsNow()) || !SecretsPut(&both)) {
            return -1;
        }
    }
    qvx::conf::TempCopy secrets;
    if (!SecretsMake(&secrets, line)) {
        return -1;
    }
    // Both keys in one rewrite: a failure leaves the file as it was, with
    // nothing to put back.
    const Saved wanted[] = {{"ETH", true, eth}, {"USER", true, escaped}};
    if (SetBoth(wanted) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to edit %s", __FILE_NAME__, __LINE__, TENV_PPPOE_CONF_FILE);
        return -1;
    }
    if (!SecretsPut(&secrets)) {
        // The first failure is the one reported; putting back only logs.
        const int code = TLIBCErrGet();
        const char* file = TLIBCErrGetFile();
        const int at = TLIBCErrGetLine();
        PutBack(saved);
        TLIBCErrSet(code, file, at);
        return -1;
    }
    return 0;
}
