// The outermost write of the task store, which every task write joins: the
// back-ends' own writes, and the edit of the task operations, which holds it
// from its check of the stored task through the back-end's edit.
#pragma once

#include <memory>

#include "backends/backends_internal.h"
#include "qvx/rewrite.h"

namespace qvx::sched {

// One write of the task store, under the write lock. The outermost write of
// a process first puts right what a write that did not finish left behind:
// the run-time copy (from which every read is made) replaces a persistent
// store that differs from it, a missing run-time copy is made from the
// persistent store, a crontab out of step with the enabled tasks is written
// again, and the staging copies of dead writers go; and the power schedule's
// board and lines follow its file where its mark says they may not (a
// failure there is logged only). The staging copy of a change stays, as the
// mark of a write in progress, until the crontab follows the store; a write
// that ends before (killed, or failed) leaves it behind for the next one to
// see.
class StoreWrite {
public:
    StoreWrite();
    ~StoreWrite();
    StoreWrite(const StoreWrite&) = delete;
    StoreWrite& operator=(const StoreWrite&) = delete;

    // The lock is held and the store as a finished write left it.
    bool ok() const { return ok_; }
    // Keeps the staging copy of a change to the store as the mark of this
    // write (an earlier one is removed).
    void Keep(std::unique_ptr<conf::TempCopy> staging);
    // The crontab follows the store: the mark goes.
    void Done();

private:
    WriteLock lock_;
    bool ok_ = false;
};

// Before a read of the run-time copy outside a write: when the copy is
// missing, or a staging copy shows a write in progress or one that did not
// finish, or the power schedule's mark stands, the outermost write's repair
// runs first. 0, or -1 when there is
// no run-time copy to read although the persistent store exists.
int StoreReadReady();

}  // namespace qvx::sched
