#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "index_internal.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "shares/index.h"

namespace {

const char kSocket[] = "/tmp/fileindexd.sck";
// A daemon that takes the request but never answers must not hold the share
// setter forever.
constexpr int kAnswerSeconds = 10;

// Reads the whole answer word; 0, or the error code.
int ReadAnswer(int fd, unsigned char* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return TLIBC_ERR_TIMEOUT;
        }
        if (n <= 0) {
            return TLIBC_ERR_READ;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int TENVIndexFindexNotify(const char* szShareName, int op)
{
    if (!IndexSwitchesGet().fileIndex) {
        TLIBC_ERR_SET(TENV_ERR_INDEX_OFF);
        return -1;
    }
    TENV_FINDEX_NOTIFY req;
    memset(&req, 0, sizeof(req));
    qvx::le::Put32(req.op, static_cast<uint32_t>(op));
    if (szShareName != nullptr) {
        strncpy(req.szShareName, szShareName, sizeof(req.szShareName) - 1);
    }

    qvx::Fd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, kSocket, sizeof(kSocket));
    // The connect waits at most as long as the answer does: a listener that
    // takes no connection (its queue full) would hold the caller for good.
    const timeval limit{kAnswerSeconds, 0};
    if (!sock || setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0 ||
        connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        TLIBC_LOG_ERR("connect(%s) fail %m", kSocket);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // Anyone may make the socket in /tmp while the daemon is down: only a
    // listener of root's is the daemon, whose answer the caller may take.
    ucred peer{};
    socklen_t peerLen = sizeof(peer);
    if (getsockopt(sock.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) != 0 || peer.uid != 0) {
        TLIBC_LOG_ERR("%s is not the daemon's (uid %u)", kSocket, static_cast<unsigned>(peer.uid));
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // MSG_NOSIGNAL: a daemon gone before the request is a failure to report,
    // not a reason to kill the caller with SIGPIPE.
    ssize_t sent;
    do {
        sent = send(sock.get(), &req, sizeof(req), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof(req))) {
        TLIBC_LOG_ERR("write request fail %m");
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    unsigned char answer[4];
    int err = setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0
                  ? ReadAnswer(sock.get(), answer, sizeof(answer))
                  : TLIBC_ERR_READ;
    if (err != 0) {
        TLIBC_LOG_ERR("read answer fail %m");
        TLIBC_ERR_SET(err);
        return -1;
    }
    return static_cast<int32_t>(qvx::le::Get32(answer)) < 0 ? -1 : 0;
}
