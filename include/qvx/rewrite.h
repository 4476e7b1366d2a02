// The one engine behind every edited file: a line source that hands out the
// lines of a file as views into large blocks, one buffered writer, and the
// rewrite of a live file through a private temporary copy beside it. The
// configuration editors of the core and the updater's migration steps that
// filter a file line by line all go through it.
#pragma once

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "qvx/raii.h"

namespace qvx::conf {

class Writer;

// The one line source of every reader and editor. The file is read with
// read() in blocks of 64 KiB (or its size when smaller) and each line is
// handed out as a view into the block, its newline included: no copy, no
// allocation per line. A line longer than the block grows the block; the
// last line may lack its newline; bytes are handed out as they are, NULs
// included. A read error ends the lines and is never taken for the end.
class LineSource {
public:
    static constexpr size_t kBlock = 64 * 1024;

    LineSource() = default;
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // Reads fd from its start; size (the file's size) chooses the block.
    void Attach(int fd, off_t size);

    // The next line; false at the end of the file or on a read error (tell
    // them apart with Failed). The line stays valid until the next call.
    bool Next()
    {
        Unterminate();
        const char* p = buf_.get() + pos_;
        const void* nl = memchr(p, '\n', end_ - pos_);
        if (nl == nullptr) {
            return Refill();
        }
        len_ = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
        line_ = pos_;
        pos_ += len_;
        return true;
    }
    std::string_view view() const { return {buf_.get() + line_, len_}; }
    size_t size() const { return len_; }
    // The line ended by a NUL in place (the byte after it is put back by
    // Next), for the functions that take a C string; callers may change the
    // line's own bytes.
    char* CString()
    {
        char* end = buf_.get() + line_ + len_;
        if (!terminated_) {
            saved_ = *end;
            terminated_ = true;
        }
        *end = '\0';
        return buf_.get() + line_;
    }
    bool Failed() const { return failed_; }
    // Back to the first line: from the block when it still holds the start
    // of the file, else read again. false on a seek error.
    bool Rewind();

    // An editor's copy: from here on every line goes to out unless the
    // editor drops it, in whole runs of the block rather than line by line.
    void CopyTo(Writer* out)
    {
        copy_ = out;
        mark_ = pos_;
    }
    // The lines before the current one go out now (something new follows).
    void CopyBefore();
    // The current line is not copied (dropped, or replaced by the editor).
    void Drop()
    {
        CopyBefore();
        mark_ = pos_;
    }
    // The lines not yet copied go out; called at the end of the file.
    void CopyRest();

private:
    void Unterminate()
    {
        if (terminated_) {
            buf_[line_ + len_] = saved_;
            terminated_ = false;
        }
    }
    // Reads on when no whole line is left in the block.
    bool Refill();

    Writer* copy_ = nullptr;
    size_t mark_ = 0;  // the first kept byte not yet copied
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;   // bytes the block holds (one more is allocated for a NUL)
    size_t pos_ = 0;   // the first byte not handed out
    size_t end_ = 0;   // the end of what was read
    size_t line_ = 0;  // the current line
    size_t len_ = 0;
    char saved_ = 0;
    bool terminated_ = false;
    bool eof_ = false;
    bool failed_ = false;
    bool moved_ = false;  // bytes from the start of the file have left the block
};

// A reader's file and its lines.
class FileLines : public LineSource {
public:
    // Opens the file for reading: false, with 0x0900 and a log line, when it
    // cannot be opened or is no regular file.
    bool Open(const char* file);

private:
    Fd fd_;
};

// The one buffered writer of the editors: bytes gather in a block and go out
// with one write() per block of 64 KiB. The first failure sticks (errno kept
// in Error) and later writes are dropped.
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Writes to fd; expected (the bytes likely to come) sizes the block.
    void Attach(int fd, size_t expected);
    void Write(const char* p, size_t n)
    {
        if (n <= cap_ - len_) {
            memcpy(buf_.get() + len_, p, n);
            len_ += n;
        } else {
            WriteLarge(p, n);
        }
    }
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    void Put(char c) { Write(&c, 1); }
    // Writes what the block holds: false on a failure now or before.
    bool Flush();
    bool Failed() const { return err_ != 0; }
    int Error() const { return err_; }
    int fd() const { return fd_; }

private:
    friend int WritePair(Writer& out, const char* format, const char* key, const char* value);
    void WriteLarge(const char* p, size_t n);

    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;
    size_t len_ = 0;
    int err_ = 0;
};

// A temporary copy of a file, "<file>.~XXXXXX" in the file's directory,
// created exclusively and locked (flock) for as long as it is open. Make
// first removes the copies of the same file that no process holds any more:
// those of an editor that was killed before it could clean up.
//
// The same for the private files of a write of another kind (a staging copy,
// a set of temporary files): MakeAt names the file with a prefix of the
// caller's and six letters or digits, and first removes every file whose
// name begins with the prefix that no process holds.
class TempCopy {
public:
    TempCopy() = default;
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy() { Remove(); }

    // Creates the copy with mode (the umask applies): 0, or -1 with 0x0900.
    int Make(const std::string& file, mode_t mode);
    // The same for the file name of the folder open at dirfd, never looked
    // up by path again (a folder others can write, where a link could take
    // its place): name() is then relative to dirFd().
    int MakeIn(int dirfd, const std::string& name, mode_t mode);
    // Creates "<prefix>XXXXXX" with mode: 0, or -1 with 0x0900 (0x0D00 when
    // the prefix names no file, only a folder).
    int MakeAt(const std::string& prefix, mode_t mode);
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    // The folder name() is relative to: the held one of MakeIn, else
    // AT_FDCWD.
    int dirFd() const { return in_ ? dirfd(dir_.get()) : AT_FDCWD; }
    // The copy as it was made (owner, group, mode).
    const struct stat& made() const { return made_; }
    // Closes the copy; false (errno kept) when the close fails.
    bool Close() { return fd_.close() == 0; }
    // The copy now bears another name (renamed or linked and unlinked).
    void Forget() { name_.clear(); }
    // Closes and unlinks the copy, when there is one.
    void Remove();
    // Closes the copy and leaves it at its name: with its lock gone, the next
    // maker of its kind takes it for a leftover (the mark of a write that did
    // not finish).
    void Leave()
    {
        fd_.reset();
        name_.clear();
    }
    // Fsyncs the directory of the file, so that a new name in it survives a
    // power cut; a failure is logged only (the name is in place already).
    void SyncDir(const std::string& file);

private:
    int MakeNamed(const std::string& prefix, bool exact, mode_t mode);
    int Create(const std::string& prefix, mode_t mode);

    Fd fd_;
    std::string name_;
    struct stat made_ {};
    Dir dir_;          // the file's directory
    bool in_ = false;  // made by MakeIn: name_ is relative to dir_
};

// Removes the files whose names begin with prefix ("/tmp/job.tmp.") that no
// process holds: those a TempCopy of MakeAt left when its process was
// killed. The number removed (0 also when the folder cannot be read), or -1
// with 0x0D00 when the prefix names no file, only a folder.
int RemoveLeftoverCopies(const std::string& prefix);
// Whether a file whose name begins with prefix exists, held or not: a write
// in progress, or one that did not finish (false also when the folder
// cannot be read).
bool CopiesExist(const std::string& prefix);

// The rewrite of a live file through a temporary copy in its directory: the
// copy takes the live file's owner and mode, is synced, replaces the file by
// rename, and the directory is synced after. Anything short of Commit
// removes the copy and leaves the live file as it was. The copy is locked
// while it lives, so that the next edit of the file can tell a copy left by
// an editor that was killed from the copy of a live edit, and removes it.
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
    // The live file's lines (none for an absent file).
    LineSource& in() { return in_; }
    // Starts the copy; for an absent live file it is made with mode 0644 and
    // the caller's owner. 0, or -1 with 0x0900.
    int Begin();
    Writer& out() { return out_; }
    // Finishes: readErr when the live file could not be read to its end, 0x0B00
    // when writing, syncing, chown, chmod or close of the copy fails, 0x2800
    // when the rename fails. 0 or -1.
    int Commit(int readErr);
    // Commit in two halves, for a change of several files that renames each
    // only once every copy is whole: Prepare finishes the copy (synced, its
    // owner and mode on; the codes of Commit but 0x2800, the copy dropped on
    // failure), Place renames it over the file (0x2800) and, with syncDir,
    // syncs the folder. 0 or -1.
    int Prepare(int readErr);
    int Place(bool syncDir);
    // Drops the copy (closed and unlinked) and closes the live file.
    void Discard();

private:
    std::string file_;
    Fd inFd_;
    LineSource in_;
    TempCopy tmp_;
    Writer out_;
    struct stat st_ {};
    bool absent_ = false;
};

// Appends in place at the end of the open file fd (the caller holds what
// keeps other writers out): a line feed first when lineFeedFirst and the last
// line lacks one, then what write puts into the writer (write gives 0, or -1
// with its code), flushed and fsynced. 1, or -1 (0x0A00 when the end cannot
// be read, 0x0B00 when writing fails, or write's code) with the file cut back
// to the size it had: no part of the text stays.
int AppendInPlace(int fd, const char* file, bool lineFeedFirst, const std::function<int(Writer&)>& write);

}  // namespace qvx::conf
