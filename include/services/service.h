// Services that keep their data in a folder on a data volume and are reached
// through a fixed link under "/var/services": the built-in table of them, the
// share names that stand for them, and their links.
#pragma once

#include <cstdint>

// Kinds of a service's folder on its volume.
enum : int32_t {
    TENV_SERVICE_FOLDER_HIDDEN = 0,    // "@name"
    TENV_SERVICE_FOLDER_SHARE = 1,     // "name", a shared folder
    TENV_SERVICE_FOLDER_DATABASE = 2,  // "@database/name"
};

#define TENV_SERVICE_ID_MAX 11
#define TENV_SERVICE_LINK_DIR "/var/services"

// One row of the service table, or a caller's copy filled by
// TENVServiceSettingGet. Ints and char arrays only, so that it is laid out the
// same on every machine.
struct TENV_SERVICE_SETTING {
    int32_t id;                 // 1 to 11
    int32_t bLinked;            // the link resolves to an existing folder (getter)
    char szName[52];            // service name
    char szLinkPath[104];       // the link under "/var/services"
    char szFolderPath[52];      // the link's target (getter)
    char szVolPath[52];         // the volume holding the folder (getter)
    char szFolderName[128];     // the folder's name on a volume, by folder kind (getter)
    int32_t bSupported;         // the service exists on this model
    int32_t folderKind;         // TENV_SERVICE_FOLDER_*
    int32_t flag;               // 1 for every row but spool and homes
    int32_t volTypeMask;        // VOL_TYPE bits of the volumes that may hold it (0 is taken as 1)
    int32_t fsTypeExcludeMask;  // FS_TYPE bits of file systems it must not use (0: none)
    int32_t bExternal;          // its volume is a USB or eSATA volume (getter)
};
static_assert(sizeof(TENV_SERVICE_SETTING) == 420, "a table row is 420 bytes");

// Share names that are services, compared byte for byte.
enum SERV_SHARE_ID : int32_t {
    SERV_SHARE_WEB = 1,
    SERV_SHARE_PHOTO = 2,
    SERV_SHARE_NETBACKUP = 3,
    SERV_SHARE_DOWNLOAD = 4,
    SERV_SHARE_VIDEO = 5,
    SERV_SHARE_MUSIC = 6,
    SERV_SHARE_MYSQL = 7,
    SERV_SHARE_PRINTER = 8,
    SERV_SHARE_SURVEILLANCE = 9,
    SERV_SHARE_HOMES = 10,
    SERV_SHARE_PGSQL = 11,
    SERV_SHARE_NONE = 12,
};

namespace qvx::services {
// The service a share name stands for; SERV_SHARE_NONE for any other name
// (NULL included).
SERV_SHARE_ID ShareIdOf(const char* szShareName);
}  // namespace qvx::services

// The service's row with its link resolved; 1 linked, 0 not, -1 (0x0D00 for
// an id outside 1 to 11 or no record).
int TENVServiceSettingGet(int id, TENV_SERVICE_SETTING* pSetting);
// The id of a supported service of that name (ignoring case), else 0; 0 with
// 0x0D00 for an empty name.
int TENVServiceIdGet(const char* szName);
// The folder's name by folder kind into buf; 0, the needed size with 0x0200
// when buf is too small, -1.
int TENVServiceFolderPathGet(const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf);
// Points the service's link at szTarget, making "/var/services" when needed; 0 or -1.
int TENVServiceLinkSet(int id, const char* szTarget);
// Removes the service's link; a missing link is success. 0 or -1.
int TENVServiceLinkRemove(int id);
// The link's target into szFolder and the volume holding it into szVol; 1 when
// the folder exists, 0 when not or without a link, -1.
int TENVServiceVolumeGetByLink(const char* szLink, char* szFolder, int cbFolder, char* szVol, int cbVol);
// A share renamed from szOld to szNew: the old name's service link goes, the
// new name's points at szTarget. Failures are only logged; 0.
int TENVServiceShareUpdate(const char* szOld, const char* szNew, const char* szTarget);
// 1 for an existing directory, 0 when missing or not a directory, -1 for a
// path that is NULL, not longer than "/" or not absolute (0x0D00) and for any
// other stat error.
int TENVShareCheckFolderState(const char* szPath);

// ---- Service folders and volumes ---------------------------------------------------

struct TENVVOLINFOLIST;

// Error code of a move whose data does not fit the target volume.
enum : int {
    TENV_ERR_SERVICE_NO_ROOM = 0x2500,  // the service's data does not fit the target volume
};

// Owner, group and mode of a service folder made on a volume.
#define TENV_SERVICE_FOLDER_UID 1024
#define TENV_SERVICE_FOLDER_GID 100
#define TENV_SERVICE_FOLDER_MODE 0755

// The volume holding the share of that name (its path's parent) into szBuf;
// 1, 0 when there is no such share, -1.
int TENVServiceVolumeGetByShare(const char* szShareName, char* szBuf, int cbBuf);
// The volume already holding the service's data, from pVols or (NULL) every
// mounted volume of its kinds: 1 with it in szBuf, 0 none, -1.
int TENVServiceDataSearch(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf);
// The first usable, writable volume of pVols (or of every mounted volume of
// its kinds) on which the service's folder exists: 1, 0 none, -1.
int SERVICEIDataScan(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf);
// A volume for the service: the one holding its data, else the first one it
// may use; 1 with it in szBuf, 0 none (0x8300), -1.
int TENVServiceNewVolumeDecide(const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf);
int SERVICEINewVolumeDecide(TENVVOLINFOLIST* pVols, const TENV_SERVICE_SETTING* pSetting, char* szBuf, int cbBuf);
// 1 when a service may live on the volume: internal volumes only on models
// that allow it ("supportraidcross") or on a space of internal disks.
int SERVICEIVolumeCheck(const TENVVOLINFOLIST* pVol);
// Makes the service's folder at szPath: a folder with its parents, or a
// shared folder for a shared-folder service. 0 or -1.
int TENVServiceVolumeSet(const TENV_SERVICE_SETTING* pSetting, const char* szPath);
// Moves the service's data from its volume to szNewVol (shared folders
// stay); 0 or -1 (0x2500 when it does not fit).
int TENVServiceVolumeChange(const TENV_SERVICE_SETTING* pSetting, const char* szNewVol);
// Puts the service on the volume: folder made, data moved, link set. 0 or -1.
int TENVServiceSet(int id, const char* szVol);
// Puts the service on its volume, or on the one chosen for it. 0 or -1.
int TENVServiceVolumeAutoSet(int id);
// TENVServiceVolumeAutoSet for the service a share name stands for. 0 or -1.
int TENVServiceShareVolumeSet(const char* szShareName);
// Removes the service's share, or its folder. 0 or -1.
int TENVServiceShareRemove(const TENV_SERVICE_SETTING* pSetting);
// 1 when szSub/szFolder (or szFolder) below szSrcVol is larger than the free
// bytes of szDstVol, 0 when it fits, -1 for a missing argument.
int CheckTargetFolderSize(const char* szFolder, const char* szSub, const char* szSrcVol, const char* szDstVol);
// 1 for a directory holding nothing, else 0 (0xA100 missing or no
// directory, 0x8000 another failure, 0x0D00 no path).
int SERVICEIDirIsEmpty(const char* szPath);
