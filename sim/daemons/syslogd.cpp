// The sim's syslog daemon: serves a datagram socket (the appliance's /dev/log)
// and appends every message as one line to a log file that tests read.
//
//   syslogd SOCKET LOGFILE
//
// It returns once the socket is bound and keeps running in the background
// (until its PID namespace ends). A datagram that is exactly "\001qvx-sync"
// is not logged: it is answered with "ok" to its sender, so a reader knows
// that every message sent before it has reached the file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kSync[] = "\001qvx-sync";

int Fail(const char* what)
{
    fprintf(stderr, "syslogd: %s: %s\n", what, strerror(errno));
    return 1;
}

void WriteAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: syslogd SOCKET LOGFILE\n");
        return 2;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(argv[1]) >= sizeof(addr.sun_path)) {
        fprintf(stderr, "syslogd: socket path too long\n");
        return 2;
    }
    strcpy(addr.sun_path, argv[1]);

    int log = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) {
        return Fail(argv[2]);
    }
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return Fail("socket");
    }
    unlink(argv[1]);
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        return Fail(argv[1]);
    }
    chmod(argv[1], 0666);

    pid_t pid = fork();
    if (pid < 0) {
        return Fail("fork");
    }
    if (pid > 0) {
        return 0;
    }
    setsid();
    signal(SIGHUP, SIG_IGN);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        close(null);
    }

    static char buf[65536 + 1];
    for (;;) {
        sockaddr_un from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(sock, buf, sizeof(buf) - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail("recvfrom");
        }
        size_t len = static_cast<size_t>(n);
        if (len == sizeof(kSync) - 1 && memcmp(buf, kSync, len) == 0) {
            if (fromLen > sizeof(sa_family_t)) {
                sendto(sock, "ok", 2, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
            continue;
        }
        while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\0')) {
            --len;
        }
        buf[len++] = '\n';
        WriteAll(log, buf, len);
    }
}
