#include <strings.h>

#include "core/err.h"
#include "service/service_table.h"

int TENVServiceIdGet(const char* szName)
{
    TLIBC_CHECK_ARG(szName != nullptr && szName[0] != '\0', 0);
    // Only the services that are shared folders under their own name; the
    // others (download, mysql ...) are never looked up by a share's name.
    static const int kByName[] = {SERV_SHARE_WEB,   SERV_SHARE_PHOTO,        SERV_SHARE_NETBACKUP, SERV_SHARE_VIDEO,
                                  SERV_SHARE_MUSIC, SERV_SHARE_SURVEILLANCE, SERV_SHARE_HOMES};
    for (int id : kByName) {
        const TENV_SERVICE_SETTING* row = qvx::services::Row(id);
        if (strcasecmp(szName, row->szName) == 0) {
            return qvx::services::Supported(*row) ? id : 0;
        }
    }
    return 0;
}
