/*
 * Writes the space map while holding the space lock: first the main map file without disk details,
 * then a history copy named by the local time with them, then pruning of old copies, then a dump
 * of the space metadata. MapFilesWrite takes the lock, runs WriteLocked and tries to unlock
 * whatever the result, then returns WriteLocked's value. A failed main write stops everything. A
 * failed history copy still prunes but returns -1. A failed metadata dump is only logged.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "core/lock.h"
#include "qvx/raii.h"
#include "root_file.h"
#include "space_map_write.h"
#include "storage/space_map.h"
#include "storage/space_map_dump.h"

namespace storage_space {

namespace {

constexpr int kLockTimeoutSec = 50;
constexpr const char* kHistoryPrefix = "space_history";

int WriteMap(const char* szPath, const SPACE_INFO* pList, bool withDisks)
{
    // ReplaceFile's result is passed back unchanged; callers take 0 as success.
    return qvx::ReplaceFile(szPath, [&](qvx::FileSink& out) {
        MapWrite(out, pList, withDisks);
        return true;
    });
}

// Keeps the newest copies: their names sort by the time in them.
void PruneHistory()
{
    qvx::Dir dir(opendir(SPACE_HISTORY_DIR));
    if (!dir) {
        TLIBC_LOG_ERR("Failed to opendir '%s', errno=%m", SPACE_HISTORY_DIR);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir.get())) {
        // Names shorter than 14 characters or without the prefix are not copies, and links and
        // other non-regular entries are never removed.
        if (strlen(e->d_name) < 14 || strncmp(e->d_name, kHistoryPrefix, strlen(kHistoryPrefix)) != 0) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            names.emplace_back(e->d_name);
        }
    }
    // The stamp's fields run from year down to second with fixed widths, so name order puts the
    // oldest copy first.
    std::sort(names.begin(), names.end());
    // The loop deletes the first size - SPACE_HISTORY_KEEP names; written this way, it cannot
    // underflow when fewer copies exist.
    for (size_t i = 0; i + SPACE_HISTORY_KEEP < names.size(); ++i) {
        unlinkat(dirfd(dir.get()), names[i].c_str(), 0);
    }
}

int WriteLocked(const SPACE_INFO* pList, const SPACE_META* pMeta)
{
    if (!storage_file::OwnFolder(SPACE_MAP_DIR, 0755)) {
        TLIBC_LOG_ERR("Failed to create '%s'", SPACE_MAP_DIR);
        return -1;
    }
    if (WriteMap(SPACE_MAP_FILE, pList, false) != 0) {
        TLIBC_LOG_ERR("Failed to rename %s.tmp to %s, errno=%m", SPACE_MAP_FILE, SPACE_MAP_FILE);
        return -1;
    }
    if (!storage_file::OwnFolder(SPACE_HISTORY_DIR, 0700)) {
        return -1;
    }
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm {};
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", localtime_r(&now, &tm));
    std::string copy = std::string(SPACE_HISTORY_DIR "/space_history_") + stamp + ".xml";
    int r = WriteMap(copy.c_str(), pList, true);
    if (r != 0) {
        TLIBC_LOG_ERR("Failed to rename '%s.tmp' to '%s', errno=%m", copy.c_str(), copy.c_str());
    }
    // Pruning runs even after a failed copy.
    PruneHistory();
    if (r != 0) {
        return -1;
    }
    if (TENVSpaceMetaDump2File(pMeta) != 0) {
        TLIBC_LOG_ERR("Failed to dump space meta data");
    }
    return 0;
}

}  // namespace

int MapFilesWrite(const SPACE_INFO* pList, const SPACE_META* pMeta)
{
    // On lock failure, the lock error is recorded and the comma expression returns -1.
    if (TLIBCFileLock(TLIBC_LOCK_SPACE | LOCK_EX | LOCK_NB, kLockTimeoutSec) != 0) {
        TLIBC_LOG_ERR("Cannot lock for volume/iSCSI description file. errno=[%X]", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_LOCK), -1;
    }
    int r = WriteLocked(pList, pMeta);
    if (TLIBCFileUnlock(TLIBC_LOCK_SPACE) != 0) {
        TLIBC_LOG_ERR("Failed to unlock for volume/iSCSI description file. errno=[%X]", errno);
    }
    return r;
}

}  // namespace storage_space
