// Whole reads and writes on a descriptor: a read or write may move fewer
// bytes than asked, or be interrupted by a signal, and the callers want all.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace qvx {

// Reads until len bytes are in, the end, or an error (errno set). The bytes
// read.
inline size_t ReadFull(int fd, void* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, static_cast<char*>(buf) + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// Writes all len bytes; false with errno when a write fails.
inline bool WriteAll(int fd, const void* data, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, static_cast<const char*>(data) + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The same at an offset, leaving the file position alone: all len bytes
// from off, or false (errno set, or 0 at the end of the file).
inline bool ReadAllAt(int fd, void* buf, size_t len, off_t off)
{
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t n = pread(fd, p, len, off);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        off += n;
    }
    return true;
}

inline bool WriteAllAt(int fd, const void* data, size_t len, off_t off)
{
    const auto* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, off);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
        off += n;
    }
    return true;
}

}  // namespace qvx
