/*
 * Stands in for the syslog daemon's stream socket with a forked server that turns each ended
 * connection into one record on a pipe. A record is a 4-byte length in this machine's byte order,
 * then the bytes read; in CloseAtOnce mode nothing is read, so the length is 0. Take() reads the
 * pipe into pending_ and moves each whole record to messages_. WaitFor() repeats it with the time
 * left, and Messages() drains what is ready without waiting. The destructor kills and reaps the
 * server and removes the socket.
 */
#include "syslog_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "qvx/io.h"
#include "qvx/run.h"

namespace qvxtest {

namespace {

// The server's loop: one record a connection, until the test ends it.
[[noreturn]] void Serve(int listenFd, int out, bool keep)
{
    for (;;) {
        int conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is retried; the loop ends only when the server is killed or cannot write
        // a record.
        if (conn < 0) {
            continue;
        }
        std::string bytes;
        if (keep) {
            char buf[4096];
            // Reading stops at end of file, so a message is whole only once the client closes its
            // end.
            for (ssize_t n; (n = read(conn, buf, sizeof(buf))) > 0;) {
                bytes.append(buf, static_cast<size_t>(n));
            }
        }
        close(conn);
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        std::string record(reinterpret_cast<const char*>(&size), sizeof(size));
        record += bytes;
        // The server exits when the record cannot be written, as when the test's read end is gone.
        if (!qvx::WriteAll(out, record.data(), record.size())) {
            _exit(1);
        }
    }
}

}  // namespace

SyslogListener::SyslogListener(Mode mode, const std::string& path) : path_(path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A socket file left at the path would make bind fail.
    unlink(path.c_str());
    int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path longer than sun_path is cut short here, and the bind then uses the shorter name.
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    int pipeFds[2] = {-1, -1};
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listenFd, 16) != 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot listen on " << path;
        if (listenFd >= 0) {
            close(listenFd);
        }
        return;
    }
    // Bound before the fork: a connection made as soon as this returns
    // waits in the backlog for the server.
    server_ = qvx::Fork(qvx::Stream::kInherit);
    // Serve never returns, so the child goes no further than this branch.
    if (server_ == 0) {
        close(pipeFds[0]);
        Serve(listenFd, pipeFds[1], mode == Mode::Keep);
    }
    // The parent keeps only the pipe's read end, so the pipe reaches end of file once the server
    // exits; Take() then returns -1.
    close(listenFd);
    close(pipeFds[1]);
    records_ = pipeFds[0];
    if (server_ < 0) {
        ADD_FAILURE() << "cannot start the syslog stand-in";
    }
}

SyslogListener::~SyslogListener()
{
    if (server_ > 0) {
        kill(server_, SIGKILL);
        qvx::WaitChild(server_, nullptr);
    }
    if (records_ >= 0) {
        close(records_);
    }
    unlink(path_.c_str());
}

ssize_t SyslogListener::Take(int ms)
{
    if (records_ < 0) {
        return -1;
    }
    pollfd fd{records_, POLLIN, 0};
    const int ready = poll(&fd, 1, ms);
    if (ready <= 0) {
        // A timeout or an interrupted poll returns 0 (nothing read); any other error returns -1.
        return ready < 0 && errno != EINTR ? -1 : 0;
    }
    char buf[8192];
    const ssize_t n = read(records_, buf, sizeof(buf));
    if (n <= 0) {
        // A read of 0 is end of file: the server is gone.
        return n < 0 && errno == EINTR ? 0 : -1;
    }
    pending_.append(buf, static_cast<size_t>(n));
    uint32_t size = 0;
    // With 9 bytes pending and a length of 5, one 5-byte message is kept and nothing is left; with
    // 7 bytes pending the record waits for more.
    while (pending_.size() >= sizeof(size)) {
        memcpy(&size, pending_.data(), sizeof(size));
        if (pending_.size() < sizeof(size) + size) {
            break;
        }
        messages_.push_back(pending_.substr(sizeof(size), size));
        pending_.erase(0, sizeof(size) + size);
    }
    return n;
}

bool SyslogListener::WaitFor(size_t count, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (messages_.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        // The wait also ends when the server is gone, since no more records can come.
        if (left <= 0 || Take(static_cast<int>(left)) < 0) {
            break;
        }
    }
    return messages_.size() >= count;
}

std::vector<std::string> SyslogListener::Messages()
{
    // Take(0) returns 0 once nothing more is ready, so this loop does not block.
    while (Take(0) > 0) {
    }
    return messages_;
}

}  // namespace qvxtest
