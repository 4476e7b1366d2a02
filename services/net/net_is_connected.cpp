#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "services/network.h"

namespace {

constexpr const char* kNmbLookup = "/usr/tenv/bin/nmblookup";

// One address within the time-out: 1 reachable, 0 not.
int TryAddress(int family, const sockaddr* addr, socklen_t len, int seconds)
{
    qvx::Fd fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return 0;
    }
    if (connect(fd.get(), addr, len) == 0) {
        return 1;
    }
    if (errno != EINPROGRESS || fd.get() >= FD_SETSIZE) {
        return 0;
    }
    fd_set rd, wr, ex;
    FD_ZERO(&rd);
    FD_SET(fd.get(), &rd);
    wr = rd;
    ex = rd;
    timeval tv{seconds > 0 ? seconds : 0, 0};
    int n;
    do {
        n = select(fd.get() + 1, &rd, &wr, &ex, &tv);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || !(FD_ISSET(fd.get(), &rd) || FD_ISSET(fd.get(), &wr)) || NETIConnectResultGet(fd.get()) != 0) {
        return 0;
    }
    // A peer that has reset the connection already must not end us by SIGPIPE.
    const char zero = 0;
    (void)!send(fd.get(), &zero, 1, MSG_NOSIGNAL);
    return 1;
}

int TryResolved(const char* host, int port, int seconds)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &list) != 0) {
        return 0;
    }
    int reachable = 0;
    for (addrinfo* ai = list; ai != nullptr && reachable == 0; ai = ai->ai_next) {
        reachable = TryAddress(ai->ai_family, ai->ai_addr, ai->ai_addrlen, seconds);
    }
    freeaddrinfo(list);
    return reachable;
}

// The NetBIOS name service knows hosts the resolver does not: its answer
// lines read "<IPv4 address> <name><<type>>".
int TryNetbios(const char* host, int port, int seconds)
{
    const std::string wanted = std::string(host) + "<";
    int reachable = 0;
    qvx::RunOptions opt;
    opt.maxLine = 512;
    opt.onLine = [&](std::string_view line) {
        if (reachable != 0 || line.find(wanted) == std::string_view::npos) {
            return;
        }
        std::string word(line.substr(0, std::min(line.find(' '), size_t{INET_ADDRSTRLEN})));
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET, word.c_str(), &sin.sin_addr) != 1) {
            return;
        }
        reachable = TryAddress(AF_INET, reinterpret_cast<sockaddr*>(&sin), sizeof(sin), seconds);
    };
    qvx::Run(qvx::Program({kNmbLookup, host}), opt);
    return reachable;
}

// A host name or an address: it becomes the NetBIOS tool's operand, where a
// leading '-' would be read as an option ("-l/tmp/x", "--configfile=..."),
// and a blank or a control character is part of no host.
bool IsHostText(const char* host)
{
    if (host[0] == '\0' || host[0] == '-') {
        return false;
    }
    for (const char* c = host; *c != '\0'; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b <= ' ' || b == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

int NETIConnectResultGet(int fd)
{
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return -1;
    }
    return err;
}

int TENVNetIsConnected(const char* szHost, int port, int seconds)
{
    if (szHost == nullptr) {
        TLIBC_LOG_ERR("bad parameter, szHost is NULL");
        return 0;
    }
    if (!IsHostText(szHost)) {
        TLIBC_LOG_ERR("bad parameter, szHost is no host name or address");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), 0;
    }
    if (TryResolved(szHost, port, seconds) == 1) {
        return 1;
    }
    return TryNetbios(szHost, port, seconds);
}
