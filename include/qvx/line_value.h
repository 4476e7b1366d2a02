// Values from a caller, a peer or another file that end up inside one line
// of a line-based file (a key=value file, crontab, exports, a queue): one
// holding a line end would add lines of its own, which the file's readers
// then take as records.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace qvx {

// True when text holds a CR or LF.
inline bool HasLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// True when text holds any control character (CR, LF, TAB, NUL ... and DEL).
inline bool HasControl(std::string_view text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A line read whole from a file written with CR LF line ends (on another
// system) still ends in the CR: the readers cut only the LF. Cuts it, so
// that the line is compared, parsed or written back as its own text; a line
// written back with the CR would be refused, or hold a line end of its own.
inline void CutCr(char* line)
{
    const size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\r') {
        line[n - 1] = '\0';
    }
}

// The readers of key=value, section and share files take a value with its
// blanks (TAB, LF, CR, SPACE) at both ends trimmed and one pair of enclosing
// double quotes removed (TLIBCStrTrimSpace). True when text, written bare,
// reads back as itself.
bool ReadsBackBare(std::string_view text);

// text as it must stand in such a file to read back as itself: bare where
// that reads back, otherwise in a pair of quotes of its own. For stores that
// only this library reads; a file an outside program reads too (one that may
// not take quotes off) refuses a value that is not ReadsBackBare instead.
// A line end is the caller's to refuse: no quoting keeps it in one line.
std::string ReadsBack(std::string_view text);

}  // namespace qvx
