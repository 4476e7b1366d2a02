/*
 * Fills an SFTP configuration from the FTP settings and the info file, and adds the chroot user
 * list, each part chosen by a bit of parts. The caller releases the result with
 * TENVSftpConfigFree. Each failure that returns -1 runs that free on the partly filled structure
 * first.
 */
#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "services/ftp.h"

// The settings part: the FTP settings it shares, "runsftp" and "sftpPort".
static int ReadSettings(TENV_SFTP_CONF* pConf)
{
    TENV_FTP_CONF ftp;
    if (TENVFtpConfigGet(&ftp) < 0) {
        TLIBC_LOG_ERR("Failed to get ftp config. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    char port[16] = {};
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, "sftpPort", port, sizeof(port), 0) < 0) {
        TLIBC_LOG_ERR("Failed to get sftpPort of tenvinfo.conf. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    // Any value other than exactly "yes", or a failed check, leaves SFTP disabled.
    pConf->bEnabled = TLIBCFileCheckKeyValue(TLIBC_INFO_FILE, "runsftp", "yes", 0) == 1 ? 1 : 0;
    pConf->bUserChroot = ftp.bUserChroot;
    pConf->bAnonLogin = ftp.bAnonLogin;
    pConf->bAnonChroot = ftp.bAnonChroot;
    pConf->bXferLog = ftp.bXferLog;
    // strtol takes the leading digits: "2222" gives 2222, while empty or non-numeric text gives 0,
    // which falls back to 22.
    pConf->port = static_cast<int>(strtol(port, nullptr, 10));
    if (pConf->port == 0) {
        pConf->port = 22;
    }
    // An empty anonymous root leaves szAnonRoot null, as the zeroing in TENVSftpConfigGet set it.
    if (ftp.szAnonRoot[0] != '\0') {
        // The copy belongs to pConf and is released by TENVSftpConfigFree.
        pConf->szAnonRoot = strdup(ftp.szAnonRoot);
        if (pConf->szAnonRoot == nullptr) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
    }
    return 0;
}

int TENVSftpConfigGet(int parts, TENV_SFTP_CONF* pConf)
{
    if (pConf == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // Zeroed first, so the free on any early exit meets only null or already owned pointers.
    memset(pConf, 0, sizeof(*pConf));
    if ((parts & TENV_SFTP_CONF_SETTINGS) != 0 && ReadSettings(pConf) < 0) {
        TENVSftpConfigFree(pConf);
        return -1;
    }
    if ((parts & TENV_SFTP_CONF_USERS) != 0) {
        pConf->pUsers = TLIBCSzListAlloc(512);
        if (pConf->pUsers == nullptr) {
            TLIBC_LOG_ERR("Failed to malloc for list. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            TENVSftpConfigFree(pConf);
            return -1;
        }
        // Without the list the service still runs: its users are only not
        // confined.
        if (TENVFtpChrootUserEnum(&pConf->pUsers) < 0) {
            TLIBC_LOG_ERR("Failed to get chroot user list. [0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(),
                          TLIBCErrGetLine());
            // The list is emptied rather than freed, so the call still returns 0 with a non-null,
            // empty pUsers.
            TLIBCSzListRemoveAll(pConf->pUsers);
        }
    }
    return 0;
}

void TENVSftpConfigFree(TENV_SFTP_CONF* pConf)
{
    if (pConf == nullptr) {
        return;
    }
    free(pConf->szAnonRoot);
    TLIBCSzListFree(pConf->pUsers);
    // Zeroed again so the freed pointers are not left behind in pConf.
    memset(pConf, 0, sizeof(*pConf));
}
