// Small holders that release descriptors, streams, directories and memory, or
// put back the SIGCHLD action, on every path out of a function.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <utility>

#include "core/szlist.h"

namespace qvx {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset(std::exchange(o.fd_, -1));
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes now and reports the result, for writers that must know a close failed.
    int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

class File {
public:
    File() = default;
    explicit File(FILE* fp) : fp_(fp) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept : fp_(std::exchange(o.fp_, nullptr)) {}
    File& operator=(File&& o) noexcept
    {
        if (this != &o) {
            reset(std::exchange(o.fp_, nullptr));
        }
        return *this;
    }
    ~File() { reset(); }

    FILE* get() const { return fp_; }
    explicit operator bool() const { return fp_ != nullptr; }
    FILE* release() { return std::exchange(fp_, nullptr); }
    void reset(FILE* fp = nullptr)
    {
        if (fp_ != nullptr) {
            ::fclose(fp_);
        }
        fp_ = fp;
    }
    int close() { return fp_ != nullptr ? ::fclose(std::exchange(fp_, nullptr)) : 0; }

private:
    FILE* fp_ = nullptr;
};

class Dir {
public:
    Dir() = default;
    explicit Dir(DIR* d) : d_(d) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    Dir(Dir&& o) noexcept : d_(std::exchange(o.d_, nullptr)) {}
    ~Dir()
    {
        if (d_ != nullptr) {
            ::closedir(d_);
        }
    }
    DIR* get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }

private:
    DIR* d_ = nullptr;
};

// Memory from malloc handed out by a library function until it is given to the caller.
struct FreeDeleter {
    void operator()(void* p) const { ::free(p); }
};

// A string list owned by one function. Calls that may grow the list take
// addr(), so the holder always frees the block the list lives in now.
class SzList {
public:
    explicit SzList(int size) : p_(TLIBCSzListAlloc(size)) {}
    SzList(const SzList&) = delete;
    SzList& operator=(const SzList&) = delete;
    ~SzList() { TLIBCSzListFree(p_); }

    TLIBSZLIST* get() const { return p_; }
    TLIBSZLIST** addr() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    TLIBSZLIST* p_;
};

// Keeps SIGCHLD at its default action while a runner waits for its child:
// an inherited "ignore" (or SA_NOCLDWAIT) would let the kernel reap the child
// behind our back, and a caller's own handler could steal its status.
class SigchldDefault {
public:
    SigchldDefault();
    ~SigchldDefault();
    SigchldDefault(const SigchldDefault&) = delete;
    SigchldDefault& operator=(const SigchldDefault&) = delete;

private:
    struct sigaction saved_ {};
    bool ok_ = false;
};

}  // namespace qvx
