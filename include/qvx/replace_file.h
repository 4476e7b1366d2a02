// A whole small file written anew (a zone file copy, a one-line file) without
// a moment in which a reader finds it empty or half written.
#pragma once

#include <cstdio>
#include <functional>

namespace qvx {

// Replaces path with what write puts into the stream: a temporary file beside
// it ("%s.XXXXXX") takes the old file's owner and mode (0644 for a new file),
// is flushed, synced and renamed over the name (a symbolic link there is
// replaced, never followed for writing), and the folder is synced. write
// returns false when it could not produce the content (its code set). 0, or -1
// with the code (0x0900 the old file or the copy cannot be opened, 0x0B00
// writing, 0x2800 the rename); the old file stays as it was.
int ReplaceFile(const char* path, const std::function<bool(FILE*)>& write);

}  // namespace qvx
