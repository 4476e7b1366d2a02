/*
 * Maps a share name to its service share id by table position, "web" to 1 through "pgsql" to 11,
 * matching case exactly; a null or unknown name gives SERV_SHARE_NONE.
 */
#include <cstring>

#include "services/service.h"

namespace qvx::services {

SERV_SHARE_ID ShareIdOf(const char* szShareName)
{
    static const char* const kNames[] = {"web",   "photo",   "NetBackup",    "download", "video", "music",
                                         "mysql", "printer", "surveillance", "homes",    "pgsql"};
    if (szShareName != nullptr) {
        for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); i++) {
            if (strcmp(szShareName, kNames[i]) == 0) {
                return static_cast<SERV_SHARE_ID>(i + 1);
            }
        }
    }
    return SERV_SHARE_NONE;
}

}  // namespace qvx::services
