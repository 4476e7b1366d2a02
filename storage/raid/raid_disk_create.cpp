/*
 * Builds one member node from its sysfs directory: the device path comes from the "dev-" part of
 * the directory name, and the state and slot come from the directory's files. The record is filled
 * on the stack and copied into a newly allocated node only after every read succeeds, so a failure
 * allocates nothing and leaves *ppNode untouched.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/raid.h"
#include "storage_log.h"

namespace {

// The first line of a member's file, without its newline; false (code set,
// logged) when the file cannot be opened or read.
bool FirstLine(const char* path, char* buf, int size, bool slot)
{
    qvx::File fp(fopen(path, "re"));
    // slot only picks the log priority: a slot file that fails is logged as an error, any other
    // file at debug.
    if (!fp) {
        if (slot) {
            TLIBC_LOG_ERR("failed to fopen %s, errno=%m", path);
        } else {
            TENV_LOG_DEBUG("Failed to fopen %s, errno=%m", path);
        }
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    if (fgets(buf, size, fp.get()) == nullptr) {
        if (slot) {
            TLIBC_LOG_ERR("Failed get disk slot, errno=%m");
        } else {
            TENV_LOG_DEBUG("Failed to fgets %s, errno=%m", path);
        }
        return TLIBC_ERR_SET(TLIBC_ERR_READ), false;
    }
    buf[strcspn(buf, "\n")] = '\0';
    return true;
}

bool ReadSlot(const char* dir, int32_t* slot)
{
    char path[512];
    char text[32];
    snprintf(path, sizeof path, "%s/slot", dir);
    // After the read, "none" means the member holds no slot and becomes -1; any other text is
    // parsed as a decimal number.
    if (!FirstLine(path, text, sizeof text, true)) {
        return false;
    }
    *slot = strcmp(text, "none") == 0 ? -1 : static_cast<int32_t>(strtol(text, nullptr, 10));
    return true;
}

bool ReadState(const char* dir, int32_t* state)
{
    char path[512];
    char text[32];
    snprintf(path, sizeof path, "%s/state", dir);
    if (!FirstLine(path, text, sizeof text, false)) {
        return false;
    }
    // The order matters: "faulty" wins over "error", and a "spare" without "in_sync" is told apart
    // by its slot. A spare with no slot is idle, one holding a slot is being rebuilt, and text
    // matching none of these counts as working.
    if (strstr(text, "faulty") != nullptr) {
        *state = RAID_DISK_FAULTY;
    } else if (strstr(text, "error") != nullptr) {
        *state = RAID_DISK_ERROR;
    } else if (strstr(text, "in_sync") == nullptr && strstr(text, "spare") != nullptr) {
        int32_t slot = -1;
        if (!ReadSlot(dir, &slot)) {
            return false;
        }
        *state = slot == -1 ? RAID_DISK_SPARE : RAID_DISK_REBUILDING;
    } else {
        *state = RAID_DISK_WORKING;
    }
    return true;
}

}  // namespace

int TENVRAIDDiskCreate(const char* szSysPath, RAID_DISK_LIST** ppNode)
{
    TLIBC_CHECK_ARG(szSysPath != nullptr && ppNode != nullptr, -1);
    // name points at "dev-" in the path; skipping its four characters gives the kernel's device
    // name, e.g. ".../md/dev-sda1" becomes "/dev/sda1".
    const char* name = strstr(szSysPath, "dev-");
    RAID_DISK_LIST node{};
    if (name == nullptr) {
        TLIBC_ERR_SET(TENV_ERR_MD_MEMBER);
        TENV_LOG_DEBUG("Failed to get path from %s ,errno=0X%X", szSysPath, TLIBCErrGet());
        return -1;
    }
    // A name that does not fit the member's path is no member of ours: it
    // is skipped rather than cut into another disk's name.
    int n = snprintf(node.szPath, sizeof node.szPath, "/dev/%s", name + 4);
    if (n < 0 || n >= static_cast<int>(sizeof node.szPath)) {
        TLIBC_ERR_SET(TENV_ERR_BAD_PATH);
        TENV_LOG_DEBUG("Failed to get path from %s ,errno=0X%X", szSysPath, TLIBCErrGet());
        return -1;
    }
    if (!ReadState(szSysPath, &node.state)) {
        TENV_LOG_DEBUG("Failed to get status from %s, errno=0X%X", szSysPath, TLIBCErrGet());
        return -1;
    }
    // The slot is read again here even when ReadState already read it for a spare.
    if (!ReadSlot(szSysPath, &node.slot)) {
        TENV_LOG_DEBUG("Failed to get slot of %s, errno=0X%X", szSysPath, TLIBCErrGet());
        return -1;
    }
    RAID_DISK_LIST* p = TENVRAIDDiskListAlloc();
    if (p == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    *p = node;
    *ppNode = p;
    return 0;
}
