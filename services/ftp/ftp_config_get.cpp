/*
 * Fills a TENV_FTP_CONF from the settings file with a single read: all key/value pairs are loaded
 * into a hash, and each field is then taken from it. Empty values count as absent. Yes/no flags
 * match "yes" in any letter case, numbers default to 0, the port defaults to "21" and the
 * anonymous root defaults to empty. The structure is zeroed first, so a failed read returns -1
 * with every field at zero.
 */
#include <strings.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "ftp/ftp_internal.h"
#include "qvx/raii.h"
#include "services/ftp.h"

using qvx::services::SettingIsYes;
using qvx::services::SettingOf;

static long Number(const TLIBSZHASH* pSettings, const char* szKey)
{
    const char* v = SettingOf(pSettings, szKey);
    // strtol reads only leading digits, so "12abc" gives 12 and "abc" gives 0.
    return v != nullptr ? strtol(v, nullptr, 10) : 0;
}

static int SslMode(const TLIBSZHASH* pSettings)
{
    // When the daemon's run switch is not "yes", the mode is NONE whatever the SSL settings say.
    if (!SettingIsYes(pSettings, "runftpd")) {
        return TENV_FTP_SSL_NONE;
    }
    const char* ssl = SettingOf(pSettings, "ftpenablessl");
    if (ssl == nullptr) {
        // Without ftpenablessl, the older ftponlyssl flag decides: "yes" gives only secure, and
        // anything else gives both.
        return SettingIsYes(pSettings, "ftponlyssl") ? TENV_FTP_SSL_ONLYSECURE : TENV_FTP_SSL_BOTH;
    }
    if (strcasecmp(ssl, "nosecure") == 0) {
        return TENV_FTP_SSL_NOSECURE;
    }
    if (strcasecmp(ssl, "onlysecure") == 0) {
        return TENV_FTP_SSL_ONLYSECURE;
    }
    // The names compare in any letter case. An unknown value such as "some" gives NONE.
    return strcasecmp(ssl, "both") == 0 ? TENV_FTP_SSL_BOTH : TENV_FTP_SSL_NONE;
}

int TENVFtpConfigGet(TENV_FTP_CONF* pConf)
{
    TLIBC_CHECK_ARG(pConf != nullptr, -1);
    memset(pConf, 0, sizeof(*pConf));
    // One pass over the settings file for all of its keys.
    qvx::SzHash settings;
    if (TLIBCFileGetPair(TLIBC_INFO_FILE, settings.addr()) < 0) {
        TLIBC_LOG_ERR("Failed to read %s [0x%04X %s:%d]", TLIBC_INFO_FILE, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    const TLIBSZHASH* s = settings.get();
    const char* port = SettingOf(s, "ftpport");
    // snprintf cuts an overlong value to fit the field and always ends it with a terminator.
    snprintf(pConf->szPort, sizeof(pConf->szPort), "%s", port != nullptr ? port : "21");
    const char* root = SettingOf(s, "ftpanonymousroot");
    snprintf(pConf->szAnonRoot, sizeof(pConf->szAnonRoot), "%s", root != nullptr ? root : "");
    pConf->bExtIP = SettingIsYes(s, "ftp_trans_ext_ip");
    pConf->bFlowControl = SettingIsYes(s, "ftpflowcontrol");
    pConf->maxUploadRate = Number(s, "ftpmaxuploadrate");
    pConf->maxDownloadRate = Number(s, "ftpmaxdownloadrate");
    pConf->bAnonLogin = SettingIsYes(s, "ftpanonymouslogin");
    pConf->bAnonChroot = SettingIsYes(s, "ftpanonymouschroot");
    pConf->pasvLowPort = static_cast<int>(Number(s, "ftplowport"));
    pConf->pasvHighPort = static_cast<int>(Number(s, "ftphighport"));
    pConf->sslMode = SslMode(s);
    pConf->bUTF8 = SettingIsYes(s, "ftpsupportutf8");
    pConf->maxConnPerIP = static_cast<int>(Number(s, "ftpmaxconnperip"));
    pConf->bXferLog = SettingIsYes(s, "ftpxferlog");
    pConf->bFXP = SettingIsYes(s, "ftp_enable_fxp");
    pConf->bUserChroot = SettingIsYes(s, "ftpUserChroot");
    return 0;
}
