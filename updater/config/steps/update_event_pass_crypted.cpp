/*
 * Re-enciphers the settings file's eventpasscrypted value, with the value's own mark serving as
 * the store's mark.
 */
#include "config/steps/stored_password.h"
#include "core/info.h"
#include "updater/config.h"

int UpdateEventPassCrypted(void)
{
    return qvx::updater::ReencipherStoredPassword(
        {TLIBC_INFO_FILE, nullptr, "eventpasscrypted", "UpdateEventPassCrypted", nullptr});
}
