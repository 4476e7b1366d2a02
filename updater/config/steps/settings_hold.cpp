/*
 * Gives migration steps access to the settings file under the settings lock, taken exclusive and
 * non-blocking for the holder's lifetime. Reads go straight to the file. Each write first checks
 * the lock through Refused, which sets the lock error and yields -1, so nothing is written when
 * the hold failed.
 */
#include "config/steps/settings_hold.h"

#include <sys/file.h>

#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "core/lock.h"
#include "step_log.h"

namespace qvx::updater {

namespace {

constexpr const char* kLine = "%s=\"%s\"\n";

// A write without the lock is refused: nothing reaches the file.
bool Refused(bool held)
{
    if (!held) {
        TLIBC_ERR_SET(TLIBC_ERR_LOCK);
    }
    return !held;
}

}  // namespace

// A lock that cannot be taken is only logged here; the object still exists and ok() reports the
// failure.
SettingsHold::SettingsHold(const char* step) : lock_(TLIBC_LOCK_TENVINFO | LOCK_EX | LOCK_NB, 5)
{
    if (!lock_.ok()) {
        STEP_LOG_ERR_STATE("[%s] cannot take the lock of %s", step, TLIBC_INFO_FILE);
    }
}

int SettingsHold::Get(const char* key, char* buf, int size) const
{
    return TLIBCFileGetKeyValue(TLIBC_INFO_FILE, key, buf, size, 0);
}

int SettingsHold::Set(const char* key, const char* value) const
{
    return Refused(ok()) ? -1 : TLIBCFileSetKeyValue(TLIBC_INFO_FILE, key, value, kLine);
}

int SettingsHold::Remove(const char* key) const
{
    return Refused(ok()) ? -1 : TLIBCFileRemoveKey(TLIBC_INFO_FILE, key);
}

int SettingsHold::SetKeys(TLIBSZHASH* set, TLIBSZHASH* remove) const
{
    return Refused(ok()) ? -1 : TLIBCFileSetKeys(TLIBC_INFO_FILE, set, remove, kLine);
}

}  // namespace qvx::updater
