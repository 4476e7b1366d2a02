// The rewrite of a live file through a private temporary copy beside it,
// and a reader of lines of any length: the one engine behind every edited
// file (the configuration editors of core/conf and the updater's migration
// steps that filter a file line by line).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace qvx::conf {

// Lines of any length through one buffer that lives as long as the reader.
class LineReader {
public:
    explicit LineReader(FILE* fp) : fp_(fp) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() { free(buf_); }

    // The next line with its newline; false at the end of the file or on a
    // read error (tell them apart with Failed).
    bool Next()
    {
        len_ = getline(&buf_, &cap_, fp_);
        return len_ >= 0;
    }
    char* data() { return buf_; }
    size_t size() const { return static_cast<size_t>(len_); }
    std::string_view view() const { return {buf_, static_cast<size_t>(len_)}; }
    bool Failed() const { return ferror(fp_) != 0; }

private:
    FILE* fp_;
    char* buf_ = nullptr;
    size_t cap_ = 0;
    ssize_t len_ = -1;
};

// The rewrite of a live file through a temporary copy "%s.XXXXXX" in its
// directory: the copy takes the live file's owner and mode, is flushed and
// synced, replaces the file by rename, and the directory is synced after.
// Anything short of Commit removes the copy and leaves the live file as it was.
class Rewrite {
public:
    Rewrite() = default;
    Rewrite(const Rewrite&) = delete;
    Rewrite& operator=(const Rewrite&) = delete;
    ~Rewrite() { Discard(); }

    // Opens the live file for reading: 0, or -1 with 0x0900 (cannot open, or a
    // directory) or 0x2700 (fstat). A missing file gives -1 without a code and
    // Absent() true, so that each editor decides what absence means.
    int Open(const char* file, bool codeOnOpenFailure = true);
    bool Absent() const { return absent_; }
    FILE* in() const { return in_; }
    // Starts the copy; for an absent live file it is made with mode 0644 and
    // the caller's owner. 0, or -1 with 0x0900.
    int Begin();
    FILE* out() const { return out_; }
    // Finishes: readErr when the live file could not be read to its end, 0x0B00
    // when writing, flushing, syncing, chown, chmod or close of the copy fails,
    // 0x2800 when the rename fails. 0 or -1.
    int Commit(int readErr);
    // Drops the copy (closed and unlinked) and closes the live file.
    void Discard();

private:
    std::string file_;
    std::string tmp_;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    struct stat st_ {};
    bool absent_ = false;
};

}  // namespace qvx::conf
