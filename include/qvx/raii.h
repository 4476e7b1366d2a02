// The one holder of each resource: a descriptor, a pipe, a FILE, a directory
// stream, a malloc'ed block, a string list, a string hash; and the SIGCHLD
// action put back on every path out of a function.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include <memory>

#include "core/szhash.h"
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
    Dir& operator=(Dir&& o) noexcept
    {
        if (this != &o) {
            reset(std::exchange(o.d_, nullptr));
        }
        return *this;
    }
    ~Dir() { reset(); }

    DIR* get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }
    void reset(DIR* d = nullptr)
    {
        if (d_ != nullptr) {
            ::closedir(d_);
        }
        d_ = d;
    }

private:
    DIR* d_ = nullptr;
};

// Both ends of a pipe, each closed on its own (the parent keeps one end and
// closes the other once the child has it).
struct Pipe {
    Fd read;
    Fd write;
    // pipe2 with the given flags (O_CLOEXEC so that no other child inherits
    // an end); false with errno.
    bool open(int flags)
    {
        int fds[2];
        if (::pipe2(fds, flags) != 0) {
            return false;
        }
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

// Memory from malloc handed out by a library function until it is given to the caller.
struct FreeDeleter {
    void operator()(void* p) const { ::free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// A string list or hash owned by one function. Calls that may grow it take
// addr(), so the holder always frees the block it lives in now.
template <class T, T* (*AllocFn)(int), void (*FreeFn)(T*)>
class ArenaHolder {
public:
    ArenaHolder() = default;
    explicit ArenaHolder(int size) : p_(AllocFn(size)) {}
    explicit ArenaHolder(T* p) : p_(p) {}
    ArenaHolder(const ArenaHolder&) = delete;
    ArenaHolder& operator=(const ArenaHolder&) = delete;
    ~ArenaHolder() { FreeFn(p_); }

    T* get() const { return p_; }
    T** addr() { return &p_; }
    T* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
using SzList = ArenaHolder<TLIBSZLIST, TLIBCSzListAlloc, TLIBCSzListFree>;
using SzHash = ArenaHolder<TLIBSZHASH, TLIBCSzHashAlloc, TLIBCSzHashFree>;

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
