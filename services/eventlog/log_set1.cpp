/*
 * Records one event in its class's log file, taking the path and size cap from the log
 * configuration, which is created with defaults when missing. While high availability runs,
 * ForwardToPeer hands the English text to the peer or the database by the node's role. When the
 * syslog configuration enables it, the text also goes to the remote server.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "services/eventlog.h"
#include "storage/ha.h"

namespace {

// Where one log class keeps its file and size cap in the log configuration, and the defaults used
// without them.
struct LogClass {
    const char* pathKey;
    const char* defaultPath;
    const char* sizeKey;
    int defaultMax;
    int logType;  // of TENVLogChangeSize
};

const LogClass* ClassOf(int logClass)
{
    // Classes 1 and 2 share the system log. kClasses starts at class 3, so class 4 maps to the
    // entry without a file, which TENVLogSet1 turns away before asking.
    static const LogClass kSystem = {"syslogfile", "/var/log/tenvsys.log", "syslogfilesize_MAX", 131072, 1};
    static const LogClass kClasses[] = {
        {"connlogfile", "/var/log/tenvconn.log", "connlogfilesize_MAX", 65536, 3},
        {nullptr, nullptr, nullptr, 0, 4},
        {"bkplogfile", "/var/log/tenvbackup.log", "bkplogfilesize_MAX", 65536, 5},
        {"copylogfile", "/var/log/tenvcopy.log", "copylogfilesize_MAX", 65536, 6},
        {"netbkplogfile", "/var/log/tenvnetbkp.log", "netbkplogfilesize_MAX", 65536, 7},
        {"surlogfile", "/var/log/tenvsur.log", "surlogfilesize_MAX", 65536, 8},
    };
    // Expects 1..8: class 8 is kClasses[5], the last entry, so the caller must check the range
    // first.
    return logClass <= 2 ? &kSystem : &kClasses[logClass - 3];
}

// The configured maximum: plain decimal within 1024..2^31-1, else absent.
bool ConfiguredMax(const char* sizeKey, int* pMax)
{
    char value[11];
    if (TLIBCFileGetKeyValue(TENV_LOG_CONF, sizeKey, value, sizeof(value), 0) <= 0) {
        return false;
    }
    char* stop = nullptr;
    errno = 0;
    long long n = strtoll(value, &stop, 10);
    // The first-character test refuses a sign or blank that strtoll would accept. For example,
    // "512" fails the 1024 floor and "4096" gives 4096.
    if (value[0] < '0' || value[0] > '9' || *stop != '\0' || errno != 0 || n < 1024 || n > INT_MAX) {
        return false;
    }
    *pMax = static_cast<int>(n);
    return true;
}

// Hands the event to the high-availability library by the node's role;
// 1 when the peer took it and nothing more is to be done, 0 to go on, -1.
int ForwardToPeer(int logClass, int level, const char* text, const char* user)
{
    // Only HA_ROLE_SEND ends local handling, since the peer alone takes the event; the other roles
    // log failures without failing and return 0.
    switch (TENVHANodeRoleGet()) {
    case HA_ROLE_SEND:
        if (TENVHALogMessageSend(logClass, level, text, user) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to send syslog to remote node.", __FILE_NAME__, __LINE__);
            return -1;
        }
        return 1;
    case HA_ROLE_LOCAL:
        if (TENVHALogMessageWrite(logClass, level, text, user) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to write syslog to database.", __FILE_NAME__, __LINE__);
        }
        return 0;
    case HA_ROLE_BOTH:
        if (TENVHALogMessageSend(logClass, level, text, user) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to send syslog to remote node.", __FILE_NAME__, __LINE__);
        }
        if (TENVHALogMessageWrite(logClass, level, text, user) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to write syslog to database.", __FILE_NAME__, __LINE__);
        }
        return 0;
    default:
        return 0;
    }
}

}  // namespace

int TENVLogSet1(int logClass, int level, int eventCode, const char* szText1, const char* szText2, const char* szText3,
                const char* szText4)
{
    if (logClass < 1 || logClass > 8) {
        syslog(LOG_ERR, "logclass error!");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // Class 4 has no file in the table, so it is refused without an error code.
    if (logClass == 4) {
        return -1;
    }
    const LogClass* c = ClassOf(logClass);
    char path[32];
    int max = c->defaultMax;
    // Without the configuration it is created, and the class's default path and maximum are used.
    if (access(TENV_LOG_CONF, F_OK) != 0) {
        if (TENVLogConfCreate() != 0) {
            return -1;
        }
        TENVLogChangeSize(max, c->logType);
        snprintf(path, sizeof(path), "%s", c->defaultPath);
    } else {
        if (TLIBCFileGetKeyValue(TENV_LOG_CONF, c->pathKey, path, sizeof(path), 0) <= 0) {
            snprintf(path, sizeof(path), "%s", c->defaultPath);
        }
        if (logClass >= 3) {
            syslog(LOG_INFO, "TENV : log file %s opened", path);
        }
        if (ConfiguredMax(c->sizeKey, &max)) {
            TENVLogChangeSize(max, c->logType);
        }
    }
    // This is the configured maximum when valid, and the class default otherwise.
    qvx::eventlog::SetMaxSize(max);

    const char* in[] = {szText1, szText2, szText3, szText4};
    const char* texts[4];
    for (int i = 0; i < 4; ++i) {
        // Missing or empty texts become one space, so no field of the record or message is empty.
        texts[i] = in[i] == nullptr || *in[i] == '\0' ? " " : in[i];
    }
    if (LOGIRecordWrite(path, level, eventCode, texts[0], texts[1], texts[2], texts[3]) != 0) {
        return -1;
    }
    if (TENVHAIsRunning() == 1) {
        // A failure here returns -1 even though the record is already written.
        qvx::Malloced<char> text(TENVLogEventTextGet(eventCode, "enu", texts[0], texts[1], texts[2], texts[3]));
        const char* user = LOGIUserNameGet();
        if (!text || user == nullptr || *user == '\0') {
            syslog(LOG_ERR, "%s:%d Failed to handle HA syslog.", __FILE_NAME__, __LINE__);
            return -1;
        }
        int rc = ForwardToPeer(logClass, level, text.get(), user);
        if (rc != 0) {
            // 1 means the peer has the event and the call succeeds, and -1 fails it; neither goes
            // on to remote syslog.
            return rc > 0 ? 0 : -1;
        }
    }
    // Without the file forwarding is off, as on most appliances: the reader
    // would log its failure to open it for every event recorded.
    char enable[8];
    // Forwarding needs both the file and "server_enable" set exactly to "yes".
    if (access(TENV_SYSLOG_CONF, F_OK) == 0 &&
        TLIBCFileGetKeyValue(TENV_SYSLOG_CONF, "server_enable", enable, sizeof(enable), 0) > 0 &&
        strcmp(enable, "yes") == 0) {
        qvx::Malloced<char> text(TENVLogEventTextGet(eventCode, "enu", texts[0], texts[1], texts[2], texts[3]));
        if (!text) {
            syslog(LOG_ERR, "%s:%d Fail to convert event key.", __FILE_NAME__, __LINE__);
            return -1;
        }
        if (TENVLogSyslogSend(logClass, level, text.get()) != 0) {
            syslog(LOG_ERR, "%s:%d Fail to send syslog to remote server.", __FILE_NAME__, __LINE__);
            return -1;
        }
    }
    return 0;
}
