// A stand-in for the syslog daemon's stream socket "/var/run/syslog": accepts
// in a thread and keeps the bytes of each connection as one message, or
// closes every connection unread.
//
//   qvxtest::SyslogListener daemon;
//   ... code under test ...
//   ASSERT_TRUE(daemon.WaitFor(1));
//   EXPECT_EQ(daemon.Messages()[0].size(), 1024u);
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvxtest {

class SyslogListener {
public:
    enum class Mode { Keep, CloseAtOnce };
    explicit SyslogListener(Mode mode = Mode::Keep, const std::string& path = "/var/run/syslog");
    ~SyslogListener();
    SyslogListener(const SyslogListener&) = delete;
    SyslogListener& operator=(const SyslogListener&) = delete;

    // Waits (up to ms milliseconds) until count connections have ended;
    // false when fewer came.
    bool WaitFor(size_t count, int ms = 2000);
    // One entry per ended connection, oldest first (empty ones when closed
    // unread).
    std::vector<std::string> Messages();

private:
    void Serve();

    Mode mode_;
    std::string path_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    std::thread thread_;
};

}  // namespace qvxtest
