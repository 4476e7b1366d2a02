#include <string>

#include "config/steps/settings_hold.h"
#include "config/steps/stored_password.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/info.h"
#include "qvx/raii.h"
#include "updater/config.h"

int UpdateEventPassToCrypted(void)
{
    // Read and converted under one hold of the settings lock: a password
    // another writer sets meanwhile is the one converted.
    qvx::updater::SettingsHold settings("UpdateEventPassToCrypted");
    if (!settings.ok()) {
        return -1;
    }
    // Read whole, whatever its length: a password cut to a buffer would be
    // stored cut, and one that cannot be read is left as it is.
    std::string pass;
    const int found = qvx::updater::ReadStoredValue(TLIBC_INFO_FILE, "eventpass", &pass);
    if (found <= 0) {
        return found;
    }
    std::string scrambled = qvx::updater::ScrambledForm(pass.c_str());
    if (scrambled.empty()) {
        return -1;
    }
    // The scrambled form in, the plain password and any mark of a converted
    // value out, in one write: a plain password left beside a converted one
    // (a removal that failed) would otherwise be scrambled over it at the
    // next run while the mark says converted, and never be converted again.
    const std::string marker = qvx::updater::FormMarker("eventpasscrypted");
    qvx::SzHash set(64);
    qvx::SzHash remove(64);
    if (!set || !remove || TLIBCSzHashSetValue(set.addr(), "eventpasscrypted", scrambled.c_str()) < 0 ||
        TLIBCSzHashSetValue(remove.addr(), "eventpass", "1") < 0 ||
        TLIBCSzHashSetValue(remove.addr(), marker.c_str(), "1") < 0 || settings.SetKeys(set.get(), remove.get()) < 0) {
        TLIBC_LOG_ERR("TLIBCFileSetKeyValue failed");
        return -1;
    }
    return 0;
}
