#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/eventlog.h"

namespace {

// How long the daemon may keep the caller waiting to take the connection, and
// then each part of the message: the event is stored already, and a hung
// daemon (or its queue filled by anyone who may connect) must not hold every
// caller of the event call for good.
constexpr time_t kSendSeconds = 3;

int SeverityOf(int level)
{
    switch (level) {
    case TENV_LOG_INFO:
        return LOG_INFO;
    case TENV_LOG_WARN:
        return LOG_WARNING;
    case TENV_LOG_ERROR:
        return LOG_ERR;
    default:
        return -1;
    }
}

const char* ClassNameOf(int logClass)
{
    static const char* const kNames[] = {
        "", "System", "System", "Connection", "CurrentConnection", "Backup", "UsbCopy", "NetworkBackup", ""};
    return logClass >= 1 && logClass <= 8 ? kNames[logClass] : "";
}

}  // namespace

int TENVLogSyslogSocketWrite(int sock, const EventSyslogMessage* pMsg)
{
    if (pMsg == nullptr || pMsg->szTime == nullptr || pMsg->szClass == nullptr || pMsg->szText == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    char block[1024] = {};
    snprintf(block, sizeof(block), "<%i>%s %s %s", pMsg->facility * 8 + pMsg->severity, pMsg->szTime, pMsg->szClass,
             pMsg->szText);
    // One event is one line: a line end in its text (a share or user name
    // from outside) would start a message of its own, of any priority.
    for (char& c : block) {
        c = c == '\n' || c == '\r' ? ' ' : c;
    }
    // MSG_NOSIGNAL: a daemon that closed its end must not kill the caller.
    for (size_t sent = 0; sent < sizeof(block);) {
        ssize_t n = send(sock, block + sent, sizeof(block) - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            syslog(LOG_ERR, "%s:%d Fail to send syslog message to socket: %s", __FILE_NAME__, __LINE__,
                   strerror(errno));
            TLIBC_ERR_SET(TLIBC_ERR_WRITE);
            return -1;
        }
        sent += static_cast<size_t>(n);
    }
    return 0;
}

int TENVLogSyslogSend(int logClass, int level, const char* szText)
{
    if (szText == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    char now[32] = {};
    time_t t = time(nullptr);
    struct tm tmLocal {};
    localtime_r(&t, &tmLocal);
    strftime(now, sizeof(now), "%Y-%m-%dT%H:%M:%S", &tmLocal);
    EventSyslogMessage msg{1, SeverityOf(level), now, ClassNameOf(logClass), szText};

    qvx::Fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
        syslog(LOG_ERR, "%s:%d Fail to create socket: %s", __FILE_NAME__, __LINE__, strerror(errno));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    const timeval limit{kSendSeconds, 0};
    if (setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to create socket: %s", __FILE_NAME__, __LINE__, strerror(errno));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", TENV_SYSLOG_SOCKET);
    if (connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        syslog(LOG_ERR, "%s:%d Error connecting to target server: %s", __FILE_NAME__, __LINE__, strerror(errno));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    if (TENVLogSyslogSocketWrite(sock.get(), &msg) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to write socket", __FILE_NAME__, __LINE__);
        return -1;
    }
    shutdown(sock.get(), SHUT_RDWR);
    return 0;
}
