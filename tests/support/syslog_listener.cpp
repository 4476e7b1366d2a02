#include "syslog_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace qvxtest {

SyslogListener::SyslogListener(Mode mode, const std::string& path) : mode_(mode), path_(path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    unlink(path.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(listenFd_, 16) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot listen on " << path;
        return;
    }
    thread_ = std::thread([this] { Serve(); });
}

SyslogListener::~SyslogListener()
{
    if (thread_.joinable()) {
        (void)!write(stopPipe_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    unlink(path_.c_str());
}

void SyslogListener::Serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        int conn = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            continue;
        }
        std::string bytes;
        if (mode_ == Mode::Keep) {
            char buf[4096];
            for (ssize_t n; (n = read(conn, buf, sizeof(buf))) > 0;) {
                bytes.append(buf, static_cast<size_t>(n));
            }
        }
        close(conn);
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(bytes));
        changed_.notify_all();
    }
}

bool SyslogListener::WaitFor(size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return messages_.size() >= count; });
}

std::vector<std::string> SyslogListener::Messages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

}  // namespace qvxtest
