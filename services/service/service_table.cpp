/*
 * Holds the built-in service settings, indexed by id, and answers which row an id has and whether
 * its service is supported. The first time Row finds the "support_usb_volume" key reading yes, it
 * rewrites every row once for the rest of the process. From then on every file system but ext4 is
 * excluded, and every service is kept to USB volumes except pgsql, which stays internal. Supported
 * trusts the row's own flag first, then looks up the row's support keys in the defaults file.
 */
#include <cstring>
#include <strings.h>

#include "core/conf.h"
#include "core/info.h"
#include "service/service_table.h"
#include "storage/fs.h"
#include "storage/volume_path.h"

namespace qvx::services {
namespace {

// Row 0 is empty, so that a row's index is its id.
TENV_SERVICE_SETTING gTable[TENV_SERVICE_ID_MAX + 1] = {
    {},
    {1, 0, "web", "/var/services/web", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL, 0, 0},
    {2, 0, "photo", "/var/services/photo", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL, 0, 0},
    {3, 0, "NetBackup", "/var/services/NetBackup", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL, 0,
     0},
    {4, 0, "download", "/var/services/download", "", "", "", 0, TENV_SERVICE_FOLDER_HIDDEN, 1,
     VOL_TYPE_INTERNAL | VOL_TYPE_USB | VOL_TYPE_SATA, 0, 0},
    {5, 0, "video", "/var/services/video", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL, 0, 0},
    {6, 0, "music", "/var/services/music", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL, 0, 0},
    {7, 0, "mysql", "/var/services/mysql", "", "", "", 0, TENV_SERVICE_FOLDER_DATABASE, 1, VOL_TYPE_INTERNAL, 0, 0},
    {8, 0, "spool", "/var/services/printer", "", "", "", 1, TENV_SERVICE_FOLDER_HIDDEN, 0, VOL_TYPE_INTERNAL, 0, 0},
    {9, 0, "surveillance", "/var/services/surveillance", "", "", "", 0, TENV_SERVICE_FOLDER_SHARE, 1, VOL_TYPE_INTERNAL,
     0, 0},
    {10, 0, "homes", "/var/services/homes", "", "", "", 1, TENV_SERVICE_FOLDER_SHARE, 0, VOL_TYPE_INTERNAL, 0, 0},
    {11, 0, "pgsql", "/var/services/pgsql", "", "", "", 1, TENV_SERVICE_FOLDER_DATABASE, 1, VOL_TYPE_INTERNAL, 0, 0},
};

// The support keys of each row (any "yes" makes the service supported).
const char* const kSupportKeys[TENV_SERVICE_ID_MAX + 1][4] = {
    {},
    {"supportweb"},
    {"supportphoto", "supportmediaservice"},
    {"netbkp"},
    {"support_download"},
    {"supportmediaservice"},
    {"supportmediaservice", "support_audio", "supportitunes"},
    {"supportmysql"},
    {},
    {"supportsurveillance"},
    {},
    {},
};

// A model whose data volumes are USB disks keeps every service on an ext4
// USB volume, but pgsql, which stays internal.
constexpr int kAllButExt4 = ((1 << (FS_TYPE_UDF + 1)) - 1) & ~(1 << FS_TYPE_EXT4);
// Fails the build if the file-system type list changes so that the mask no longer matches.
static_assert(kAllButExt4 == 503);

// Set once and never cleared, so the table is rewritten at most once per process.
bool gUsbVolumeModel = false;

}  // namespace

const TENV_SERVICE_SETTING* Row(int id)
{
    if (id < 1 || id > TENV_SERVICE_ID_MAX) {
        return nullptr;
    }
    // The key is read only while the flag is false, so on a model where it never reads yes it is
    // looked up again on every call.
    if (!gUsbVolumeModel && TLIBCConfKeyIsYes("support_usb_volume") == 1) {
        gUsbVolumeModel = true;
        // Every row is rewritten, the empty row 0 included.
        for (TENV_SERVICE_SETTING& row : gTable) {
            row.fsTypeExcludeMask = kAllButExt4;
            row.volTypeMask = row.id == SERV_SHARE_PGSQL ? VOL_TYPE_INTERNAL : VOL_TYPE_USB;
        }
    }
    return &gTable[id];
}

int Supported(const TENV_SERVICE_SETTING& row)
{
    if (row.bSupported) {
        return 1;
    }
    // The key list ends at the first null; rows name at most four keys, and the unused slots are
    // null.
    for (const char* key : kSupportKeys[row.id]) {
        if (key == nullptr) {
            break;
        }
        char value[8] = {};
        // value holds at most seven characters plus the ending zero, and the comparison ignores
        // case, so "YES" counts too.
        if (TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, key, value, sizeof(value), 0) > 0 &&
            strcasecmp(value, "yes") == 0) {
            return 1;
        }
    }
    return 0;
}

}  // namespace qvx::services
