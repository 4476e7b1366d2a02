/*
 * Converts the share lists of the local, network and S3 backup files to folder lists in that
 * order, stopping with -1 at the first file that fails.
 */
#include "core/err.h"
#include "updater/config.h"

int UpdateBkpConf(void)
{
    static const struct {
        const char* file;
        const char* failed;
    } kKinds[] = {
        {"/etc/tenvlocalbkp.conf", "Failed to UpdateLocalBkpConf"},
        {"/etc/tenvnetbkp.conf", "Failed to UpdateNetBkpConf"},
        {"/etc/tenvnetbkps3.conf", "Failed to UpdateS3BkpConf"},
    };
    for (const auto& k : kKinds) {
        if (UpdateBkpSharesToFolders(k.file) != 0) {
            TLIBC_LOG_ERR("%s", k.failed);
            return -1;
        }
    }
    return 0;
}
