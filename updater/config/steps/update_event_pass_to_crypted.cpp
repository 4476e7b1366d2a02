#include <string>

#include "config/steps/stored_password.h"
#include "core/conf.h"
#include "core/err.h"
#include "updater/config.h"

int UpdateEventPassToCrypted(void)
{
    char pass[4095] = "";
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "eventpass", pass, sizeof(pass), 0) <= 0) {
        return 0;
    }
    std::string scrambled = qvx::updater::ScrambledForm(pass);
    if (scrambled.empty()) {
        return -1;
    }
    if (TLIBCFileSetKeyValue(TLIBC_INFO_FILE, "eventpasscrypted", scrambled.c_str(), "%s=\"%s\"\n") < 0) {
        TLIBC_LOG_ERR("TLIBCFileSetKeyValue failed");
        return -1;
    }
    if (TLIBCFileRemoveKey(TLIBC_INFO_FILE, "eventpass") < 0) {
        TLIBC_LOG_ERR("TLIBCFileRemoveKey failed");
        return -1;
    }
    return 0;
}
