// A stand-in for the syslog daemon's stream socket "/var/run/syslog": a child
// process accepts every connection and keeps its bytes as one message, or
// closes it unread. A process rather than a thread, so that tests may fork
// (InChild) at any time: a fork taken while another thread of the test holds
// a lock (the sanitizer's allocator among them) leaves the child waiting on
// it for good.
//
//   qvxtest::SyslogListener daemon;
//   ... code under test ...
//   ASSERT_TRUE(daemon.WaitFor(1));
//   EXPECT_EQ(daemon.Messages()[0].size(), 1024u);
#pragma once

#include <sys/types.h>

#include <string>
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
    // Reads what the server has sent, waiting up to ms for it, and keeps the
    // records it completes: the bytes read (0: none came), -1 once the
    // server is gone.
    ssize_t Take(int ms);

    std::string path_;
    pid_t server_ = -1;
    int records_ = -1;     // read end: a 4-byte length, then the message
    std::string pending_;  // bytes of a record not yet whole
    std::vector<std::string> messages_;
};

}  // namespace qvxtest
