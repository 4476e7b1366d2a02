#include <string>

#include "core/err.h"
#include "services/service.h"

int TENVServiceVolumeAutoSet(int id)
{
    TENV_SERVICE_SETTING s{};
    const int linked = TENVServiceSettingGet(id, &s);
    if (linked < 0) {
        return -1;
    }
    // A linked service stays where it is; the others get a volume chosen.
    std::string vol = s.szVolPath;
    if (linked == 0) {
        char buf[sizeof(s.szVolPath)];
        if (TENVServiceNewVolumeDecide(&s, buf, sizeof(buf)) != 1) {
            return -1;
        }
        vol = buf;
    }
    if (TENVServiceSet(id, vol.c_str()) != 0) {
        TLIBC_LOG_ERR("Failed to set service share %s: volume = %s", s.szName, vol.c_str());
        return -1;
    }
    return 0;
}
