#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "fs/progress_file.h"
#include "root_file.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "storage_log.h"

int TENVFSMkfsStatusGet(const char* szDevPath, uint64_t* pDone, uint64_t* pTotal)
{
    TLIBC_CHECK_ARG(szDevPath != nullptr, -1);
    TLIBC_CHECK_ARG(pDone != nullptr && pTotal != nullptr, -1);

    std::string file = qvx::storage::ProgressFilePath("/tmp/mkfs.progress", szDevPath);
    // A name in /tmp: a link, a FIFO or another's file there is no progress.
    qvx::Opened how = qvx::Opened::kOk;
    qvx::File fp = storage_file::OpenForReading(file.c_str(), &how);
    if (!fp) {
        TLIBC_ERR_SET(how == qvx::Opened::kAbsent ? int{TENV_ERR_NO_PROGRESS} : int{TLIBC_ERR_OPEN});
        TENV_LOG_DEBUG("Failed to open file: %s , errno : %m", file.c_str());
        return -1;
    }
    char line[64] = "";
    if (fgets(line, sizeof(line), fp.get()) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
    }
    uint64_t done = 0;
    uint64_t total = 0;
    if (sscanf(line, "%" SCNu64 "/%" SCNu64, &done, &total) != 2) {
        TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME);
        // The line's text stays out of the log: whatever the file holds is
        // not ours to copy there.
        TLIBC_LOG_ERR("Failed to sscanf a line of %zu bytes from file: %s", strlen(line), file.c_str());
        return -1;
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
