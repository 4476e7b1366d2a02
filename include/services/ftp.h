// The FTP server and the SFTP service: their settings, the users confined to
// their home folders, the default passive port range, and starting,
// stopping and reloading the daemons.
#pragma once

#include "core/szlist.h"

#define TENV_FTP_CHROOT_FILE "/usr/tenv/etc/ftpchroot.conf"
#define TENV_FTP_RC_SCRIPT "/usr/tenv/etc/rc.d/S99ftpd.sh"
#define TENV_SFTP_RC_SCRIPT "/usr/tenv/etc/rc.d/S99sftpd.sh"

// SSL modes of TENV_FTP_CONF.
enum : int {
    TENV_FTP_SSL_NONE = 0,
    TENV_FTP_SSL_NOSECURE = 1,
    TENV_FTP_SSL_ONLYSECURE = 2,
    TENV_FTP_SSL_BOTH = 3,
};

// The FTP settings, in the caller's memory (cleared by the reader). Flags
// are 1 when their key reads "yes" ignoring case, else 0.
struct TENV_FTP_CONF {
    char szPort[8];        // "ftpport"; "21" when empty
    char szAnonRoot[492];  // "ftpanonymousroot"
    int bExtIP;            // "ftp_trans_ext_ip"
    int bFlowControl;      // "ftpflowcontrol"
    long maxUploadRate;    // "ftpmaxuploadrate"
    long maxDownloadRate;  // "ftpmaxdownloadrate"
    int bAnonLogin;        // "ftpanonymouslogin"
    int bAnonChroot;       // "ftpanonymouschroot"
    int pasvLowPort;       // "ftplowport"
    int pasvHighPort;      // "ftphighport"
    int sslMode;           // TENV_FTP_SSL_*
    int bUTF8;             // "ftpsupportutf8"
    int maxConnPerIP;      // "ftpmaxconnperip"
    int bXferLog;          // "ftpxferlog"
    int bFXP;              // "ftp_enable_fxp"
    int bUserChroot;       // "ftpUserChroot"
};

// What TENVSftpConfigGet reads.
enum : int {
    TENV_SFTP_CONF_SETTINGS = 0x1,
    TENV_SFTP_CONF_USERS = 0x2,
};

// The SFTP settings, in the caller's memory; released by TENVSftpConfigFree.
struct TENV_SFTP_CONF {
    int bEnabled;     // "runsftp"
    int bUserChroot;  // the four flags of the FTP settings
    int bAnonLogin;
    int bAnonChroot;
    int bXferLog;
    int port;            // "sftpPort", 22 when empty or 0
    char* szAnonRoot;    // heap, only when the FTP setting is not empty
    TLIBSZLIST* pUsers;  // the confined users
};

// 0, -1 (0x0D00 without a record; a read error's code).
int TENVFtpConfigGet(TENV_FTP_CONF* pConf);
// parts: TENV_SFTP_CONF_* bits. 0, -1.
int TENVSftpConfigGet(int parts, TENV_SFTP_CONF* pConf);
void TENVSftpConfigFree(TENV_SFTP_CONF* pConf);
// Pushes the confined users into *ppList (which must exist): the number of
// users in it, 0 when the file is missing, -1.
int TENVFtpChrootUserEnum(TLIBSZLIST** ppList);
// The default passive range into range[0] and range[1]; 0, -1.
int TENVFtpDefaultPasvPortGet(int range[2]);
// 1 when "ftp_enable_fips" reads "yes", 0, -1 on a read error.
int TENVFtpIsFipsEnabled(void);
// The FTP idle time-out in seconds (300 unless 1 to 7200 is set).
int FTPITimeoutGet(void);
// op 1 switches FTP on and starts it, 0 switches it off and stops it; 0, -1.
int TENVServiceFtpApply(int op);
// 1 when "runftpd" reads "yes", else 0.
int TENVServiceFtpIsEnabled(void);
// 1 when FTP is on and an "ftpd" runs, 0, -1.
int TENVServiceFtpIsRunning(void);
// 1 when SFTP is on and its daemon runs, else 0.
int TENVSftpIsRunning(void);
// 0 reload, 1 start, 2 stop, 3 restart; 0, -1.
int TENVSftpServiceAction(int action);
