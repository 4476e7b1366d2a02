// A whole small file written anew (a zone file copy, a one-line file) without
// a moment in which a reader finds it empty or half written.
#pragma once

#include <functional>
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

}  // namespace qvx
