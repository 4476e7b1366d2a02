#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/unicode.h"
#include "qvx/file_lock.h"
#include "qvx/raii.h"
#include "qvx/set_keys.h"
#include "services/afp.h"
#include "services/net_service.h"

// A share name fits in this many bytes with its NUL.
static constexpr int kShareBuf = 492;
static constexpr size_t kShareMax = kShareBuf - 1;
static constexpr uint32_t kAvahi = 0x20000;

int TENVAfpTimeMachineGet(char* szBuf, int cbBuf)
{
    if (szBuf == nullptr || cbBuf < 1) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    char share[kShareBuf] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "time_machine_share", share, sizeof(share), 0) < 0) {
        TLIBC_LOG_ERR("Failed to TLIBCFileGetKeyValue 'time_machine_share', errno=0x%X", TLIBCErrGet());
        return -1;
    }
    if (share[0] == '\0') {
        syslog(LOG_DEBUG, "%s:%d key time_machine_share is not found", __FILE_NAME__, __LINE__);
        return 0;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", share);
    return 1;
}

// The announcement must follow every change of the share.
static int RestartAvahi()
{
    if (TLIBNetService(kAvahi, TENV_SERVICE_RESTART, nullptr) < 0) {
        TLIBC_LOG_ERR("Failed to restart avahi [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

// Whether szName is the share set now (a failed comparison counts as not).
static bool IsCurrent(const char* szCurrent, const char* szName)
{
    return TLIBCUnicodeUTF8StrCaseCmp(szCurrent, szName) == 0;
}

// A value too long to read names no share, so that the setting can be
// repaired; a settings file that cannot be read at all is a failure.
static bool Unreadable(int got) { return got < 0 && TLIBCErrGet() != TLIBC_ERR_BUF_TOO_SMALL; }

// The pair of keys is read and written under the settings lock, held from
// the read through the last write (each key's write joins it): two callers
// at once would otherwise leave the keys naming different shares.
static constexpr int kSettingsLock = TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB;
static constexpr int kSettingsLockSeconds = 5;

static bool Locked(const qvx::FileLockHold& lock)
{
    if (!lock.ok()) {
        TLIBC_LOG_ERR("Failed to lock the settings, errno=0x%X", TLIBCErrGet());
    }
    return lock.ok();
}

// Steps 2 to 4 of a set: 1 written, 0 nothing to do, -1.
static int SetUnderLock(const char* szOld, const char* szNew)
{
    qvx::FileLockHold lock(kSettingsLock, kSettingsLockSeconds);
    if (!Locked(lock)) {
        return -1;
    }
    char current[kShareBuf] = {};
    const int got = TENVAfpTimeMachineGet(current, sizeof(current));
    if (got < 0) {
        // No share name can match a value too long to read; a set without
        // an old name replaces it.
        TLIBC_LOG_ERR("Failed to get time machine share, errno=0x[%X]", TLIBCErrGet());
        if (szOld != nullptr && Unreadable(got)) {
            return -1;
        }
    }
    if (szOld != nullptr && (got <= 0 || !IsCurrent(current, szOld))) {
        return 0;
    }
    // Both keys in one write of the file: a power cut between two writes
    // would leave them naming different shares for good, as a set run again
    // finds the new share set already.
    qvx::SzHash keys(1024);
    if (!keys || TLIBCSzHashSetValue(keys.addr(), "time_machine_share", szNew) < 0 ||
        TLIBCSzHashSetValue(keys.addr(), "time_machine_share_map", szNew) < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    if (qvx::conf::SetKeysOnce(TLIBC_INFO_FILE, keys.get(), nullptr, "%s=\"%s\"\n") < 0) {
        TLIBC_LOG_ERR("Failed to TLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", TLIBCErrGet());
        return -1;
    }
    return 1;
}

int TENVAfpTimeMachineSet(const char* szOld, const char* szNew)
{
    // A longer name could not be read back: every later get, set and delete
    // would fail on it.
    if (szNew == nullptr || strlen(szNew) > kShareMax) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    const int rc = SetUnderLock(szOld, szNew);
    return rc <= 0 ? rc : RestartAvahi();
}

int TENVAfpTimeMachineDel(const char* szName)
{
    if (szName == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    {
        qvx::FileLockHold lock(kSettingsLock, kSettingsLockSeconds);
        if (!Locked(lock)) {
            return -1;
        }
        char current[kShareBuf] = {};
        const int got = TENVAfpTimeMachineGet(current, sizeof(current));
        if (Unreadable(got)) {
            return -1;
        }
        if (got <= 0 || !IsCurrent(current, szName)) {
            return 0;
        }
        // The map key keeps the name for the announcement's own bookkeeping.
        if (TLIBCINFOSetKeyValue("time_machine_share", "") < 0) {
            TLIBC_LOG_ERR("Failed to TLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", TLIBCErrGet());
            return -1;
        }
    }
    return RestartAvahi();
}
