#include <cstdio>
#include <memory>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "tenvschedule_internal.h"

namespace {

// The store's reader takes a value with its edge blanks trimmed and one pair
// of enclosing quotes removed: a text that would lose either is written in
// quotes of its own, so that a task's texts read back as they were given.
int QuoteWhereNeeded(TLIBSZHASH** ppHash)
{
    qvx::SzList keys(512);
    if (!keys || TLIBCSzHashEnumKey(*ppHash, keys.addr()) < 0) {
        return -1;
    }
    for (int i = 0; i < keys.get()->nItem; ++i) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        const char* value = TLIBCSzHashGetValue(*ppHash, key);
        if (value != nullptr && !qvx::ReadsBackBare(value) &&
            TLIBCSzHashSetValue(ppHash, key, qvx::ReadsBack(value).c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}

int WriteSection(const char* staging, const char* section, const TENV_SCHED_TASK* pTask)
{
    qvx::SzHash hash(512);
    if (!hash) {
        TLIBC_LOG_ERR("TLIBCSzHashAlloc failed.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (TENVSchedTaskToHash(hash.addr(), pTask) < 0 || QuoteWhereNeeded(hash.addr()) < 0) {
        TLIBC_LOG_ERR("Init hash from task failed. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    const int rc = TLIBCFileSetSection(staging, section, nullptr, hash.get(), nullptr);
    if (rc < 0) {
        TLIBC_LOG_ERR("Save section [%s] to [%s] failed. [0x%04X %s:%d]", section, staging, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (rc == 0 && TLIBCFileAddSection(staging, section, hash.get(), nullptr) < 0) {
        TLIBC_LOG_ERR("Add section [%s] to [%s] failed. [0x%04X %s:%d]", section, staging, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 1;
}

}  // namespace

int tenvschedule_section_save(long id, const TENV_SCHED_TASK* pTask)
{
    char section[32];
    snprintf(section, sizeof section, "%ld", id);
    qvx::sched::StoreWrite write;
    if (!write.ok()) {
        return -1;
    }
    qvx::Fd run;
    const bool haveRun = qvx::sched::StoreRunOpen(&run) == qvx::Opened::kOk;
    run.reset();
    if (pTask == nullptr && !haveRun) {
        return 0;
    }
    // The staging copy: a private new file, filled with the run-time copy.
    auto staging = std::make_unique<qvx::conf::TempCopy>();
    if (staging->MakeAt(TENV_SCHED_STORE_STAGING ".", 0600) != 0) {
        return -1;
    }
    const char* path = staging->name().c_str();
    if (haveRun && qvx::sched::StoreCopyInto(TENV_SCHED_STORE_RUN, staging->fd()) != 0) {
        TLIBC_LOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", TENV_SCHED_STORE_RUN, path, TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (pTask != nullptr) {
        if (WriteSection(path, section, pTask) < 0) {
            return -1;
        }
    } else {
        const int rc = TLIBCFileRemoveSection(path, section);
        if (rc < 0) {
            TLIBC_LOG_ERR("TLIBCFileRemoveSection [%s] from [%s] failed.[0x%04X %s:%d]", section, path, TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        if (rc == 0) {
            return 0;
        }
    }
    // From the first copy on, the staging copy stays as the mark of this
    // write until the crontab follows the store. The persistent store is
    // written first and the run-time copy, from which every read is made,
    // last: a write that stops in between is undone by the next one, which
    // copies the run-time copy back over the persistent store.
    const std::string staged = path;
    write.Keep(std::move(staging));
    if (qvx::sched::StoreCopyOver(staged.c_str(), TENV_SCHED_STORE) != 0 ||
        qvx::sched::StoreCopyOver(staged.c_str(), TENV_SCHED_STORE_RUN) != 0) {
        return -1;
    }
    return 1;
}
