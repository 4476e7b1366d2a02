// A whole small file written anew (a zone file copy, a one-line file) without
// a moment in which a reader finds it empty or half written; a set of them
// (a scope's two files) changed as one.
#pragma once

#include <functional>
#include <span>
#include <string_view>

namespace qvx {

// Where the producer of ReplaceFile puts the new content. A write that fails
// is reported by ReplaceFile (0x0B00).
class FileSink {
public:
    virtual void Write(std::string_view bytes) = 0;

protected:
    ~FileSink() = default;
};

// Replaces path with what produce writes: a temporary file beside it takes
// the old file's owner and mode (0644 for a new file), is synced and renamed
// over the name (a symbolic link there is replaced, never followed for
// writing), and the folder is synced. produce returns false when it could not
// make the content (its code set). 0, or -1 with the code (0x0900 the old
// file or the copy cannot be opened, 0x0B00 writing, 0x2800 the rename); the
// old file stays as it was.
int ReplaceFile(const char* path, const std::function<bool(FileSink&)>& produce);
// The same with the whole content at hand.
int ReplaceFile(const char* path, std::string_view content);
// The same with a copy of the file at source (0x0900 when it cannot be
// opened, 0x0A00 when reading it fails).
int ReplaceFileFrom(const char* path, const char* source);

// One file of a set and the whole content it is to hold.
struct FileContent {
    const char* path;
    std::string_view content;
};

// Replaces a set of small files as one change, under the caller's lock of
// them: each file that does not hold its content already gets a whole new
// copy (temporary file beside it, old owner and mode, synced) before any is
// renamed in; then the copies are renamed in the order given, and the
// folders synced. A failure before the renames leaves every file as it was;
// a rename that fails puts back the files renamed before it (the old file by
// a hard link made beside it with the copies, a file the call made removed),
// so the set stays as it was; only a put-back that fails too leaves the set
// split, and says so in the log. A link left by a call that was killed goes
// at the next call for that file. 0, or -1 with the code of the first
// failure (as ReplaceFile's, 0x0B00 also when a link cannot be made).
int ReplaceFiles(std::span<const FileContent> files);

}  // namespace qvx
