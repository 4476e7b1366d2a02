/*
 * These are thin wrappers over the C library's remove, rename and unlink, and they pass the
 * results straight through.
 */
#include <cstdio>
#include <unistd.h>

#include "core/file.h"

int TLIBCFileRemove(const char* path) { return remove(path); }

int TLIBCFileRename(const char* from, const char* to) { return rename(from, to); }

int TLIBCFileUnlink(const char* path) { return unlink(path); }
