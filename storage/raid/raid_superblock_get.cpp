#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "dev_ident.h"
#include "qvx/copy_text.h"
#include "storage/raid.h"
#include "tool_run.h"

namespace {

constexpr size_t kLineMax = 1024;

int32_t LevelOf(const char* v)
{
    if (strcmp(v, "raid1") == 0) {
        return RAID_LEVEL_1;
    }
    if (strcmp(v, "raid0") == 0) {
        return RAID_LEVEL_0;
    }
    if (strcmp(v, "raid10") == 0) {
        return RAID_LEVEL_10;
    }
    if (strcmp(v, "raid6") == 0) {
        return RAID_LEVEL_6;
    }
    if (strcmp(v, "linear") == 0) {
        return RAID_LEVEL_LINEAR;
    }
    return RAID_LEVEL_5;  // "raid5" and any level not listed
}

// One "key : value" line into the record; false on a malformed value.
bool KeyLine(char* key, char* val, RAID_SB_INFO* sb)
{
    if (strcmp(key, "Version") == 0) {
        const char* dot = strchr(val, '.');
        if (dot == nullptr) {
            TLIBC_LOG_ERR("bad version format: '%s'.", val);
            return false;
        }
        sb->majorVersion = static_cast<int32_t>(strtol(val, nullptr, 10));
        sb->minorVersion = static_cast<int32_t>(strtol(dot + 1, nullptr, 10));
    } else if (strcmp(key, "Array UUID") == 0 || strcmp(key, "UUID") == 0) {
        if (char* paren = strchr(val, '(')) {
            paren[paren > val ? -1 : 0] = '\0';
        }
        // A cut UUID could equal another array's: one that does not fit is
        // no UUID at all.
        if (!qvx::CopyWhole(sb->szUUID, sizeof sb->szUUID, val)) {
            TLIBC_LOG_ERR("bad UUID format: '%s'.", val);
            return false;
        }
    } else if (strcmp(key, "Raid Devices") == 0) {
        sb->raidDevices = static_cast<int32_t>(strtol(val, nullptr, 10));
    } else if (strcmp(key, "Raid Level") == 0) {
        sb->level = LevelOf(val);
    } else if (strcmp(key, "Name") == 0 || strcmp(key, "Preferred Minor") == 0) {
        const char* colon = strrchr(val, ':');
        snprintf(sb->szDevPath, sizeof sb->szDevPath, "/dev/md%d",
                 static_cast<int>(strtol(colon != nullptr ? colon + 1 : val, nullptr, 10)));
    } else if (strcmp(key, "Device Role") == 0) {
        const char* active = "Active device ";
        if (strncmp(val, active, strlen(active)) == 0) {
            sb->order = static_cast<int32_t>(strtol(val + strlen(active), nullptr, 10));
        } else if (strcmp(val, "spare") == 0) {
            sb->order = -1;
        } else {
            TLIBC_LOG_ERR("bad device order format: '%s'.", val);
            return false;
        }
    } else if (strcmp(key, "Events") == 0) {
        sb->events = static_cast<int32_t>(strtol(val, nullptr, 10));
    }
    return true;
}

// What one answer of the tool holds: a superblock is the one of the device
// asked about only while the answer describes that device alone. A damaged
// answer (another device's output, or two outputs run together) would give
// another array's UUID.
struct Answer {
    const char* dev;
    int devices = 0;  // "/dev/...:" lines
    int uuids = 0;    // "UUID" and "Array UUID" lines
};

// Whether a key line keeps the answer one device's single superblock.
bool OneSuperblock(const char* key, Answer* a)
{
    if (key[0] == '/') {
        if (++a->devices > 1 || !storage_ident::SameDevice(key, a->dev)) {
            TLIBC_LOG_ERR("the answer for %s describes %s too.", a->dev, key);
            return false;
        }
    } else if ((strcmp(key, "Array UUID") == 0 || strcmp(key, "UUID") == 0) && ++a->uuids > 1) {
        TLIBC_LOG_ERR("the answer for %s holds two superblocks.", a->dev);
        return false;
    }
    return true;
}

// One line of the tool's output; false when the read must fail.
bool Line(std::string line, RAID_SB_INFO* sb, Answer* a)
{
    char* text = line.data();
    if (char* colon = strchr(text, ':')) {
        *colon = '\0';
        char* val = colon + 1;
        if (TLIBCStrTrimSpace(text, nullptr) < 0 || TLIBCStrTrimSpace(val, nullptr) < 0) {
            TLIBC_LOG_ERR("Failed to trim key:'%s' or val: '%s'.", text, val);
            return false;
        }
        return OneSuperblock(text, a) && KeyLine(text, val, sb);
    }
    if (strncmp(text, "this", 4) == 0) {
        char* val = text + 4;
        if (TLIBCStrTrimSpace(val, nullptr) < 0) {
            TLIBC_LOG_ERR("Failed to trim val: '%s'.", val);
            return false;
        }
        sb->order = static_cast<int32_t>(strtol(val, nullptr, 10));
    }
    return true;
}

}  // namespace

int TENVRAIDSuperblockGet(const char* szDev, RAID_SB_INFO* pInfo)
{
    TLIBC_CHECK_ARG(storage_tool::IsPathOperand(szDev) && pInfo != nullptr, -1);
    int lines = 0;
    bool ok = true;
    Answer answer{szDev};
    qvx::RunResult r = storage_tool::ToolLines({"/sbin/mdadm", "-E", szDev}, [&](std::string_view text) {
        ++lines;
        if (ok) {
            ok = Line(std::string(text.substr(0, kLineMax - 1)), pInfo, &answer);
        }
    });
    if (r.start == qvx::RunResult::Start::kNoChild) {
        errno = r.error;
        TLIBC_LOG_ERR("Failed to popen cmd = '/sbin/mdadm -E %s 2>/dev/null', errno=%m.", szDev);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    if (!ok) {
        return -1;
    }
    return lines > 0 ? 1 : 0;
}
