// A pseudo-terminal standing in for a serial line of the appliance: the line's
// path (e.g. "/dev/ttyS1") is a link to the slave end; what the library writes
// there is read from the master end, and the line's settings from the slave.
// The appliance's reset removes the link; so does the destructor.
#pragma once

#include <termios.h>

#include <string>

namespace qvxtest {

class PtyLine {
public:
    explicit PtyLine(std::string path);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    // The bytes written to the line and not yet read (waits up to 100 ms for
    // the first one, then takes what has come).
    std::string Take();
    // The line's settings now.
    struct termios Settings() const;

private:
    std::string path_;
    int master_ = -1;
    int slave_ = -1;  // held so that the line's settings outlive the writer
};

}  // namespace qvxtest
