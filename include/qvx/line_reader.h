#pragma once
// The lines of a stdio stream, one at a time, in a buffer reused from line to
// line: lines of any length without holding the file.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

namespace qvx {

class LineReader {
public:
    explicit LineReader(FILE* fp) : fp_(fp) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() { free(buf_); }

    // The next line with its line feed cut, in line() until the next call;
    // false at the end or on a read error (ferror tells them apart).
    bool Next()
    {
        const ssize_t n = getline(&buf_, &cap_, fp_);
        if (n < 0) {
            return false;
        }
        len_ = static_cast<size_t>(n);
        if (len_ > 0 && buf_[len_ - 1] == '\n') {
            buf_[--len_] = '\0';
        }
        return true;
    }
    bool Next(char** ppLine)
    {
        if (!Next()) {
            return false;
        }
        *ppLine = buf_;
        return true;
    }
    // The line as a view, a carriage return before the line feed cut too.
    bool Next(std::string_view* line)
    {
        if (!Next()) {
            return false;
        }
        std::string_view v(buf_, len_);
        while (!v.empty() && v.back() == '\r') {
            v.remove_suffix(1);
        }
        *line = v;
        return true;
    }
    char* line() const { return buf_; }

private:
    FILE* fp_;
    char* buf_ = nullptr;
    size_t cap_ = 0;
    size_t len_ = 0;
};

}  // namespace qvx
