// Other processes of the appliance for lock tests: one that holds locks, and
// a quick question whether another process could take a request now.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "appliance.h"
#include "child_holder.h"
#include "core/lock.h"

namespace qvxtest {

// Another process of the appliance holding a request until it is destroyed
// (or for holdMs milliseconds).
class Holder {
public:
    explicit Holder(int request, int holdMs = -1)
        : child_(
              [request] {
                  // A process of its own: what the parent holds is not its own.
                  TLIBCFileLockCloseAll();
                  return TLIBCFileLock(request, 0);
              },
              holdMs)
    {}
    int rc() const { return child_.rc(); }

private:
    ChildHolder child_;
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
