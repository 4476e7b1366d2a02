#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "qvx/raii.h"
#include "tenvschedule_internal.h"

namespace {

// The staging copy of one write: a private new file, removed when the write ends.
class Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging()
    {
        if (!path_.empty()) {
            unlink(path_.c_str());
        }
    }

    // Made (0600) and filled with the run-time copy when there is one.
    bool Make()
    {
        char name[] = TENV_SCHED_STORE_STAGING ".XXXXXX";
        qvx::Fd fd(mkstemp(name));
        if (fd.get() < 0) {
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
            TLIBC_LOG_ERR("Create [%s] failed. %m [0x%04X %s:%d]", name, TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            return false;
        }
        path_ = name;
        return !TLIBCFileExist(TENV_SCHED_STORE_RUN) || qvx::sched::StoreCopyOver(TENV_SCHED_STORE_RUN, name) == 0;
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

int WriteSection(const char* staging, const char* section, const TENV_SCHED_TASK* pTask)
{
    qvx::SzHash hash(512);
    if (!hash) {
        TLIBC_LOG_ERR("TLIBCSzHashAlloc failed.[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    if (TENVSchedTaskToHash(hash.addr(), pTask) < 0) {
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
    if (qvx::sched::StoreRunCopyEnsure() != 0) {
        return -1;
    }
    if (pTask == nullptr && !TLIBCFileExist(TENV_SCHED_STORE_RUN)) {
        return 0;
    }
    Staging staging;
    if (!staging.Make()) {
        return -1;
    }
    if (pTask != nullptr) {
        if (WriteSection(staging.path(), section, pTask) < 0) {
            return -1;
        }
    } else {
        const int rc = TLIBCFileRemoveSection(staging.path(), section);
        if (rc < 0) {
            TLIBC_LOG_ERR("TLIBCFileRemoveSection [%s] from [%s] failed.[0x%04X %s:%d]", section, staging.path(),
                          TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            return -1;
        }
        if (rc == 0) {
            return 0;
        }
    }
    // The persistent store first: a failure in between leaves it new and
    // the run-time copy old.
    if (qvx::sched::StoreCopyOver(staging.path(), TENV_SCHED_STORE) != 0 ||
        qvx::sched::StoreCopyOver(staging.path(), TENV_SCHED_STORE_RUN) != 0) {
        return -1;
    }
    return 1;
}
