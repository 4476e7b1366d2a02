#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "qvx/raii.h"
#include "fs/progress_file.h"
#include "storage/err.h"
#include "storage/fs.h"
#include "storage_log.h"

int TENVFSMkfsStatusGet(const char* szDevPath, uint64_t* pDone, uint64_t* pTotal)
{
    TLIBC_CHECK_ARG(szDevPath != nullptr, -1);
    TLIBC_CHECK_ARG(pDone != nullptr && pTotal != nullptr, -1);

    std::string file = qvx::storage::ProgressFilePath("/tmp/mkfs.progress", szDevPath);
    qvx::File fp(fopen(file.c_str(), "re"));
    if (!fp) {
        TLIBC_ERR_SET(errno == ENOENT ? int{TENV_ERR_NO_PROGRESS} : int{TLIBC_ERR_OPEN});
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
        TLIBC_LOG_ERR("Failed to sscanf '%s' from file: %s , errno : %m", line, file.c_str());
        return -1;
    }
    *pDone = done;
    *pTotal = total;
    return 0;
}
