// The one line source of the readers and editors, and the file of a reader.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"

namespace qvx::conf {

// Below this a block is not worth sizing down for.
constexpr size_t kMinBlock = 256;

void LineSource::Attach(int fd, off_t size)
{
    fd_ = fd;
    // One more byte than the file holds, so that the read that finds the end
    // needs no room made for it.
    size_t want = size < 0 ? kBlock : static_cast<size_t>(size) + 1;
    cap_ = std::clamp(want, kMinBlock, kBlock);
    buf_ = std::make_unique_for_overwrite<char[]>(cap_ + 1);
    pos_ = end_ = line_ = len_ = mark_ = 0;
    copy_ = nullptr;
    terminated_ = eof_ = failed_ = moved_ = false;
}

void LineSource::CopyBefore()
{
    if (copy_ != nullptr && line_ > mark_) {
        copy_->Write(buf_.get() + mark_, line_ - mark_);
    }
    mark_ = line_;
}

void LineSource::CopyRest()
{
    Unterminate();
    if (copy_ != nullptr && pos_ > mark_) {
        copy_->Write(buf_.get() + mark_, pos_ - mark_);
    }
    mark_ = pos_;
}

bool LineSource::Refill()
{
    for (;;) {
        if (eof_ || failed_) {
            // A line cut short by a read error is not handed out.
            if (failed_ || pos_ == end_) {
                len_ = 0;
                return false;
            }
            line_ = pos_;
            len_ = end_ - pos_;
            pos_ = end_;
            return true;
        }
        if (end_ == cap_) {
            if (pos_ > 0) {
                // The lines handed out so far are decided: what was kept
                // goes out before the block moves.
                CopyRest();
                mark_ = 0;
                memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
                end_ -= pos_;
                pos_ = 0;
                moved_ = true;
            } else {
                // One line fills the block: the block grows to hold it whole.
                auto bigger = std::make_unique_for_overwrite<char[]>(2 * cap_ + 1);
                memcpy(bigger.get(), buf_.get(), end_);
                buf_ = std::move(bigger);
                cap_ *= 2;
            }
        }
        ssize_t n = read(fd_, buf_.get() + end_, cap_ - end_);
        if (n < 0) {
            failed_ = errno != EINTR;
            continue;
        }
        if (n == 0) {
            eof_ = true;
            continue;
        }
        const char* fresh = buf_.get() + end_;
        end_ += static_cast<size_t>(n);
        const void* nl = memchr(fresh, '\n', static_cast<size_t>(n));
        if (nl != nullptr) {
            line_ = pos_;
            len_ = static_cast<size_t>(static_cast<const char*>(nl) - (buf_.get() + pos_)) + 1;
            pos_ += len_;
            return true;
        }
    }
}

bool LineSource::Rewind()
{
    Unterminate();
    len_ = 0;
    if (!moved_ && !failed_) {
        pos_ = mark_ = 0;
        return true;
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        return false;
    }
    pos_ = end_ = line_ = mark_ = 0;
    eof_ = failed_ = moved_ = false;
    return true;
}

bool FileLines::Open(const char* file)
{
    struct stat st;
    OpenResult r = OpenPlainFile(file, O_RDONLY, &fd_, &st);
    if (r != OpenResult::Opened) {
        if (r == OpenResult::Absent) {
            TLIBC_LOG_ERR("open(%s) failed, errno=%d/%s", file, ENOENT, strerror(ENOENT));
        }
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    Attach(fd_.get(), st.st_size);
    return true;
}

}  // namespace qvx::conf
