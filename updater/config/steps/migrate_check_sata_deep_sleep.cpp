#include "config/steps/settings_hold.h"
#include "core/conf.h"
#include "core/err.h"
#include "updater/config.h"

int MigrateCheckSataDeepSleep(void)
{
    // A model without deep sleep has no such default; settings carried over
    // from another model must not switch it on. A defaults file that cannot
    // be read (-1) says nothing about the model.
    if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, "sata_deep_sleep_en", nullptr, 0, 0) != 0) {
        return 0;
    }
    qvx::updater::SettingsHold settings("MigrateCheckSataDeepSleep");
    if (settings.Remove("sata_deep_sleep_en") < 0) {
        TLIBC_LOG_ERR("Failed to TLIBCFiIleRemoveKey: %s", "sata_deep_sleep_en");
    }
    if (settings.Remove("satadeepsleeptimer") < 0) {
        TLIBC_LOG_ERR("Failed to TLIBCFileRemoveKey: %s", "satadeepsleeptimer");
    }
    return 0;
}
