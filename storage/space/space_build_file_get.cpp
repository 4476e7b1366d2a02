#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/proc_name.h"
#include "qvx/raii.h"
#include "storage/space_lock.h"
#include "storage_log.h"
#include "root_file.h"

static const char kBuildDir[] = "/tmp/space";

// Seconds a job's start may follow its file's last change and still be its
// writer: both times are the kernel's, but the boot time a start is counted
// from is given in whole seconds.
static constexpr time_t kWriterMargin = 2;

static const char* const kKeys[] = {
    "pid",          "path",      "space_type",       "device_type", "step",       "build_task",
    "is_add_spare", "pool_path", "building_devices", "disks",       "raid_level", "reuse_space_id",
};

static int IntOf(const TLIBSZHASH* hash, const char* key)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    return v != nullptr ? atoi(v) : 0;
}

// Copies a text key into its field, cut to the field's size.
static void TextOf(const TLIBSZHASH* hash, const char* key, char* field, size_t size)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    snprintf(field, size, "%s", v != nullptr ? v : "");
}

static void ListOf(const TLIBSZHASH* hash, const char* key, TLIBSZLIST** ppList)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    if (v != nullptr && TLIBCStrTok(v, ",", ppList) < 0) {
        TENV_LOG_DEBUG("Failed to TLIBCStrTok, val='%s'", v);
    }
}

static void Fill(SPACE_BUILD_OBJECT* obj, const TLIBSZHASH* hash, int fileNum)
{
    obj->pid = IntOf(hash, "pid");
    obj->fileNum = fileNum;
    obj->spaceType = IntOf(hash, "space_type");
    obj->deviceType = IntOf(hash, "device_type");
    obj->buildTask = IntOf(hash, "build_task");
    obj->step = IntOf(hash, "step");
    obj->raidLevel = IntOf(hash, "raid_level");
    obj->isAddSpare = IntOf(hash, "is_add_spare");
    TextOf(hash, "path", obj->szPath, sizeof obj->szPath);
    TextOf(hash, "pool_path", obj->szPoolPath, sizeof obj->szPoolPath);
    TextOf(hash, "reuse_space_id", obj->szReuseSpaceId, sizeof obj->szReuseSpaceId);
    ListOf(hash, "building_devices", &obj->pBuildingDevices);
    ListOf(hash, "disks", &obj->pDisks);
}

// The first object read stays the head; every later one goes right after it.
static void Insert(SPACE_BUILD_OBJECT** ppList, SPACE_BUILD_OBJECT* obj)
{
    if (*ppList == nullptr) {
        *ppList = obj;
        return;
    }
    obj->next = (*ppList)->next;
    (*ppList)->next = obj;
}

static int ReadAll(DIR* dir, SPACE_BUILD_OBJECT** ppList)
{
    qvx::SzHash hash(1024);
    qvx::SzList keys(1024);
    if (!hash || !keys) {
        TLIBC_LOG_ERR("Failed to alloc hash, tenv_err = 0x%X", TLIBCErrGet());
        return -1;
    }
    for (const char* key : kKeys) {
        if (TLIBCSzListPush(keys.addr(), key) < 0) {
            TLIBC_LOG_ERR("Failed to alloc hash, tenv_err = 0x%X", TLIBCErrGet());
            return -1;
        }
    }
    struct dirent* ent;
    while ((ent = readdir(dir)) != nullptr) {
        int pid = 0;
        int fileNum = 0;
        if (sscanf(ent->d_name, "space_building_%d_%d", &pid, &fileNum) != 2) {
            continue;
        }
        const std::string file = std::string(kBuildDir) + "/" + ent->d_name;
        // Another's file of this name, or a link, is no job's record.
        if (!storage_file::IsRootsFile(file.c_str())) {
            TLIBC_LOG_ERR("%s is not root's own file: no job's record", file.c_str());
            continue;
        }
        // The storage manager's jobs are root's: a dead job's pid taken by a
        // user's process (any user can fork until they have it) keeps no
        // record alive.
        time_t started = 0;
        if (!qvx::ProcRootStart(pid, &started)) {
            unlink(file.c_str());
            continue;
        }
        TLIBCSzHashRemoveAll(hash.get());
        // The job's record names its devices and disks: only root's own file
        // in /tmp counts (a file refused reads as one that cannot be opened).
        // A pid is known only once its process exists, so a process that
        // started after the file's last change is not its writer: another
        // root process took a dead job's pid. Such a file is passed over, not
        // deleted: the boot time moves with the clock, so a live job whose
        // clock was set forward since its last write shows again at its next.
        bool writer = true;
        int n = storage_file::ReadByName(file.c_str(), [&](const char* szName) {
            struct stat st;
            if (stat(szName, &st) == 0 && started > st.st_mtime + kWriterMargin) {
                writer = false;
                return 1;
            }
            return TLIBCFileGetKeys(szName, keys.get(), hash.addr(), "=");
        });
        if (!writer) {
            TLIBC_LOG_ERR("%s is no running job's record: its process %d started after its last change", file.c_str(),
                          pid);
            continue;
        }
        if (n <= 0) {
            TENV_LOG_DEBUG("Failed to alloc open %s, errno=%m", file.c_str());
            // A job that ended between the listing and the read, or a file
            // that says nothing yet: the caller cannot tell what runs.
            if (n == 0 || TLIBCErrGet() == TLIBC_ERR_OPEN) {
                TLIBC_ERR_SET(TLIBC_ERR_NOENT);
            }
            return -1;
        }
        SPACE_BUILD_OBJECT* obj = TENVSpaceBuildFileObjectAlloc();
        if (obj == nullptr) {
            return -1;
        }
        Fill(obj, hash.get(), fileNum);
        Insert(ppList, obj);
    }
    return 0;
}

int TENVSpaceBuildFileGet(SPACE_BUILD_OBJECT** ppList)
{
    TLIBC_CHECK_ARG(ppList != nullptr && *ppList == nullptr, -1);
    struct stat st;
    if (stat(kBuildDir, &st) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        TENV_LOG_DEBUG("Failed to access /tmp/space, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_STAT), -1;
    }
    qvx::Dir dir(opendir(kBuildDir));
    if (!dir) {
        int err = errno;
        TLIBC_LOG_ERR("Failed to alloc open dir %s, errno=%m", kBuildDir);
        return TLIBC_ERR_SET(err == ENOENT ? TLIBC_ERR_NOENT : TLIBC_ERR_OPEN), -1;
    }
    SPACE_BUILD_OBJECT* list = nullptr;
    if (ReadAll(dir.get(), &list) != 0) {
        TENVSpaceBuildFileObjectListFree(list);
        return -1;
    }
    *ppList = list;
    return 0;
}
