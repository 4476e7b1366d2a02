#pragma once
// The effective uid switched to root for a stretch of work.
#include <sys/types.h>
#include <unistd.h>

namespace qvx {

// Enter() switches to root when the caller is not root already; Restore(), or
// the end of the holder, puts the saved uid back. Both return false with
// errno kept, so each caller logs the failure in its own words.
class EuidRoot {
public:
    EuidRoot() = default;
    EuidRoot(const EuidRoot&) = delete;
    EuidRoot& operator=(const EuidRoot&) = delete;
    ~EuidRoot() { Restore(); }

    bool Enter()
    {
        if (switched_ || geteuid() == 0) {
            return true;
        }
        saved_ = geteuid();
        if (seteuid(0) != 0) {
            return false;
        }
        switched_ = true;
        return true;
    }

    bool Restore()
    {
        if (!switched_) {
            return true;
        }
        switched_ = false;
        return seteuid(saved_) == 0;
    }

    uid_t saved() const { return saved_; }

private:
    uid_t saved_ = 0;
    bool switched_ = false;
};

}  // namespace qvx
