// Other processes of the appliance for lock tests: one that holds locks, and
// a quick question whether another process could take a request now.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "appliance.h"
#include "core/lock.h"

namespace qvxtest {

// Another process of the appliance holding a request until it is destroyed
// (or for holdMs milliseconds).
class Holder {
public:
    explicit Holder(int request, int holdMs = -1)
    {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // A process of its own: what the parent holds is not its own.
            close(up[0]);
            close(down[1]);
            TLIBCFileLockCloseAll();
            int rc = TLIBCFileLock(request, 0);
            (void)!write(up[1], &rc, sizeof(rc));
            if (holdMs >= 0) {
                usleep(static_cast<useconds_t>(holdMs) * 1000);
            } else {
                char c;
                (void)!read(down[0], &c, 1);
            }
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        release_ = down[1];
        EXPECT_EQ(read(up[0], &rc_, sizeof(rc_)), static_cast<ssize_t>(sizeof(rc_)));
        close(up[0]);
    }
    ~Holder()
    {
        close(release_);
        waitpid(pid_, nullptr, 0);
    }
    int rc() const { return rc_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int rc_ = -1;
};

// Whether another process can take the request right now.
inline bool FreeForOthers(int request)
{
    return ApplianceTest::InChild([request] {
               TLIBCFileLockCloseAll();
               return TLIBCFileLock(request, 0) == 0 ? 0 : 1;
           }) == 0;
}

}  // namespace qvxtest
