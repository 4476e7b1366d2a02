/*
 * Opens a pseudo-terminal and puts a symlink to its slave side at a fixed path. A program under
 * test can open that path as a serial line while the test reads its output from the master.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

namespace qvxtest {

PtyLine::PtyLine(std::string path) : path_(std::move(path))
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        return;
    }
    const char* name = ptsname(master_);
    if (name == nullptr) {
        return;
    }
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Any old entry at the path is removed first, because symlink fails when the path exists.
    unlink(path_.c_str());
    if (slave_ >= 0 && symlink(name, path_.c_str()) != 0) {
        close(slave_);
        slave_ = -1;
    }
}

PtyLine::~PtyLine()
{
    unlink(path_.c_str());
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

std::string PtyLine::Take()
{
    std::string got;
    int wait = 100;
    struct pollfd p {
        master_, POLLIN, 0
    };
    // Waits 100 ms for the first output, then polls with 0 so it returns as soon as nothing more
    // is buffered.
    while (poll(&p, 1, wait) == 1 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        wait = 0;
    }
    return got;
}

struct termios PtyLine::Settings() const
{
    struct termios t {};
    // Reads the slave side, so it returns the line settings the program under test applied.
    tcgetattr(slave_, &t);
    return t;
}

}  // namespace qvxtest
