// What the USB and external-disk readers share: stdio line reading (the
// kernel's text files, which the sim serves through fopen) and the first
// token of a device-table line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

namespace qvx::storage {

// The lines of a stdio stream, each without its newline; the buffer is
// reused from line to line and freed with the reader.
class LineReader {
public:
    explicit LineReader(FILE* fp) : fp_(fp) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() { free(buf_); }

    // The next line (valid until the next call), or false at the end or on a
    // read error (ferror tells them apart).
    bool Next(char** ppLine)
    {
        ssize_t n = getline(&buf_, &cap_, fp_);
        if (n < 0) {
            return false;
        }
        if (n > 0 && buf_[n - 1] == '\n') {
            buf_[n - 1] = '\0';
        }
        *ppLine = buf_;
        return true;
    }

private:
    FILE* fp_;
    char* buf_ = nullptr;
    size_t cap_ = 0;
};

// The device name of a "/tmp/usbtab" or "/tmp/satatab" line: its first token
// (blanks, '=', tabs and newlines separate).
inline std::string_view UsbTableName(const char* szLine)
{
    std::string_view line(szLine);
    size_t from = line.find_first_not_of(" =\t\n");
    if (from == std::string_view::npos) {
        return {};
    }
    size_t to = line.find_first_of(" =\t\n", from);
    return line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

}  // namespace qvx::storage
