// The one buffered writer of the editors.
#include <algorithm>
#include <cerrno>

#include "conf/conf_internal.h"
#include "qvx/io.h"

namespace qvx::conf {

void Writer::Attach(int fd, size_t expected)
{
    fd_ = fd;
    cap_ = std::clamp<size_t>(expected, 4096, LineSource::kBlock);
    buf_ = std::make_unique_for_overwrite<char[]>(cap_);
    len_ = 0;
    err_ = 0;
}

bool Writer::Flush()
{
    if (err_ == 0 && len_ > 0 && !WriteAll(fd_, buf_.get(), len_)) {
        err_ = errno != 0 ? errno : EIO;
    }
    len_ = 0;
    return err_ == 0;
}

void Writer::WriteLarge(const char* p, size_t n)
{
    // A run of a block or more goes out as it is, without a copy.
    if (len_ == 0 && n >= cap_) {
        if (err_ == 0 && !WriteAll(fd_, p, n)) {
            err_ = errno != 0 ? errno : EIO;
        }
        return;
    }
    // Whole blocks go out as they fill, so that every write but the last is
    // one full block.
    while (n > 0 && err_ == 0) {
        size_t k = std::min(n, cap_ - len_);
        memcpy(buf_.get() + len_, p, k);
        len_ += k;
        p += k;
        n -= k;
        if (len_ == cap_) {
            Flush();
        }
    }
}

}  // namespace qvx::conf
