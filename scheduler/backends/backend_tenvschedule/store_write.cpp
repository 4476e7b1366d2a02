#include <syslog.h>

#include "core/err.h"
#include "backends/backend_tenvautopower/tenvautopower_internal.h"
#include "core/file.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

// Every staging copy's name begins so ("/tmp/scheduled_tasks.tmp.XXXXXX"),
// and so do the copies the section editors make of it.
constexpr const char* kStagingPrefix = TENV_SCHED_STORE_STAGING ".";

// The staging copy the outermost write keeps as its mark.
conf::TempCopy* gMark = nullptr;

// What a write that did not finish leaves is told by what it left: a
// staging copy (its mark stays until the crontab follows the store), or, after
// a reboot, no run-time copy. Anything else is the store as a finished write
// left it, and costs no more than a look at the folder.
int Repair()
{
    Fd run;
    const Opened found = StoreRunOpen(&run);
    run.reset();
    // Something at the run-time copy's name that root did not make counts as
    // missing: it is replaced before anything is read or written through
    // the name.
    const bool runMissing = found != Opened::kOk && (found != Opened::kAbsent || TLIBCFileExist(TENV_SCHED_STORE));
    const bool marked = conf::CopiesExist(kStagingPrefix);
    if (!runMissing && !marked) {
        return 0;
    }
    if (runMissing && StoreRunReplace() != 0) {
        return -1;
    }
    // Every read is made from the run-time copy: what it holds is what the
    // callers saw, and the persistent store follows it.
    if (marked && StoreRunOpen(&run) == Opened::kOk) {
        run.reset();
        const int same = StoreSame(TENV_SCHED_STORE_RUN, TENV_SCHED_STORE);
        if (same < 0 || (same == 0 && StoreCopyOver(TENV_SCHED_STORE_RUN, TENV_SCHED_STORE) != 0)) {
            return -1;
        }
    }
    const int inStep = CrontabInStep();
    if (inStep < 0 || (inStep == 0 && CrontabSync() != 0)) {
        return -1;
    }
    // The marks go only once the store and the crontab are whole again, so
    // that a repair that failed is tried again by the next write. Under the
    // lock no writer is alive to hold one; the copies the rewrites of the
    // two store files left go with them.
    if (marked) {
        conf::RemoveLeftoverCopies(kStagingPrefix);
        conf::RemoveLeftoverCopies(TENV_SCHED_STORE_RUN ".~");
        conf::RemoveLeftoverCopies(TENV_SCHED_STORE ".~");
        syslog(LOG_NOTICE, "%s:%d task store repaired after a write that did not finish", __FILE_NAME__, __LINE__);
    }
    return 0;
}

}  // namespace

StoreWrite::StoreWrite()
{
    if (!lock_.ok()) {
        return;
    }
    if (!lock_.outermost()) {
        ok_ = true;
        return;
    }
    ok_ = Repair() == 0;
    if (!ok_) {
        TLIBC_LOG_ERR("Repair of the task store failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
    }
    // The power schedule shares the lock and the crontab; its repair never
    // fails the write.
    PowerSyncRepair();
}

StoreWrite::~StoreWrite()
{
    if (lock_.outermost() && gMark != nullptr) {
        gMark->Leave();
        delete gMark;
        gMark = nullptr;
    }
}

void StoreWrite::Keep(std::unique_ptr<conf::TempCopy> staging)
{
    delete gMark;
    gMark = staging.release();
}

void StoreWrite::Done()
{
    delete gMark;
    gMark = nullptr;
}

int StoreReadReady()
{
    if (WriteLock::Held()) {
        return 0;
    }
    if (!StoreRunMissing() && !conf::CopiesExist(kStagingPrefix) && !PowerSyncMarked()) {
        return 0;
    }
    StoreWrite write;
    // A read that finds the run-time copy still reads what the last finished
    // write left, repaired or not.
    return write.ok() || !StoreRunMissing() ? 0 : -1;
}

}  // namespace qvx::sched
