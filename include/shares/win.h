// The Windows domain: the join request and its working copy, the domain keys
// of the share configuration's [global] section, the small files the domain
// tools leave under "/usr/tenv/etc/private/", and the name-service switch
// for the domain.
#pragma once

#include "core/szhash.h"
#include "shares/err.h"

#define TENV_SMB_CONF "/usr/tenv/etc/smb.conf"
#define TENV_WIN_WORKGROUP_FILE "/usr/tenv/etc/private/workgroup"
#define TENV_WIN_DOMAIN_INFO_FILE "/usr/tenv/etc/private/domain_info"
#define TENV_WIN_KDC_IP_FILE "/usr/tenv/etc/private/kdc_ip"
#define TENV_WIN_PDC_IP_FILE "/usr/tenv/etc/private/pdc_ip"
#define TENV_WEBFM_CACHE_DIR "/tmp/webfm"
#define TENV_WIN_STATE_FILE "/var/log/winlock.state"
#define TENV_DOMAIN_USER_GUARD "/tmp/domain_user.pid"
#define TENV_DOMAIN_GROUP_GUARD "/tmp/domain_group.pid"
#define TENV_WINBINDD_PID_FILE "/var/run/winbindd.pid"

// A request to join a domain (bJoin 1) or return to a workgroup (0). The
// caller owns it; the join only reads it.
struct TENV_WIN_JOIN {
    int bJoin;
    int bNoServiceRestart;  // keep the file-sharing service as it is
    const char* szDomain;   // domain to join, or workgroup to return to
    const char* szUser;
    const char* szPassword;
    char szDCName[128];     // controllers: "a,b:port", "*" for any, "" for none
    char szDCAddr[8196];    // filled in the working copy during a join
    char szRealm[256];      // "" to have it found
    char szWorkgroup[128];  // NetBIOS name, "" to have it found
};

namespace qvx::shares {

// The join's working copy: the request's layout, its domain name held in a
// buffer of its own.
struct WinJoinCopy {
    TENV_WIN_JOIN join;
    char szDomain[1024];
};

// Zeroes *pCopy and fills it from the request: flags, user and password as
// given, the domain upper-cased, the controllers cut to 127 characters, realm
// and workgroup upper-cased when given (kept as given, and logged, when that
// fails). 0, or -1 (0x0D00 without a request or domain, or when the domain,
// the user, the realm, the NetBIOS name or a controller item begins with
// '-': the tools would read it as an option; the upper-casing's code when
// the domain cannot be upper-cased).
int WinJoinCopyMake(const TENV_WIN_JOIN* pReq, WinJoinCopy* pCopy);

}  // namespace qvx::shares

// ---- Domain state --------------------------------------------------------------

// The realm (security "ads") or the workgroup into szBuf, the domain flag
// (security "domain" or "ads", exactly) and, when pbSamba is given, whether
// file sharing runs. 0, or -1 (0x1100 when the name does not fit).
int WINIQuery1(char* szBuf, int cbBuf, int* pbDomain, int* pbSamba);
// 1 when "runsamba" of the settings reads "yes" ignoring case, else 0.
int TENVWinIsSambaEnabled(void);
// 1 when the share configuration's first "security" is exactly "ads", else 0.
int TENVWinIsADS(void);
// "workgroup" of the share configuration into szBuf ("" when absent); 0, or
// -1 when the file cannot be read or the name does not fit (0x1100).
int TENVWinWorkgroupGet(char* szBuf, int cbBuf);
// The name of the private workgroup file's "Workgroup: %s\n" line; 0 with a
// non-empty name, -1.
int WINIReadADSWorkgroup(char* szBuf, int cbBuf);
// Removes every key that begins with ';' or '#' from the hash.
void WINITrimMarkElements(TLIBSZHASH* pHash);
// Writes the [global] keys of a join (bADS: ADS or RPC) or of a return to a
// workgroup from the working copy, under "lock_smb"; bSign 1 asks for signed
// LDAP. 0 or -1.
int ErrWINISmbConfModify1(const TENV_WIN_JOIN* pJoin, int bADS, int bSign);

// ---- Domain tool records -------------------------------------------------------

// One key of "domain_info": its length + 1, 0 when absent, -1 (0x1100 when it
// does not fit).
int TENVWinDomainInfoGet(const char* szKey, char* szValue, int cbValue);
// The controller under szServerKey into szDC; 1 when it was written less than
// 31 seconds ago (or has no time key), 0 when absent or older, -1.
int TENVWinDomainInfoIsFresh(const char* szServerKey, const char* szTimeKey, char* szDC, int cbDC);
// The lines of "kdc_ip" joined by ","; the lines that fit. 1 when at least one
// line was read, else -1.
int TENVWinIGetKDCIP(char* szBuf, int cbBuf);
// The first line of "pdc_ip" up to its first ':' into szBuf (at least 16
// bytes); 1, or -1 (0x0D00, 0x0900 missing, 0x0A00 empty, 0x1100 16
// characters or more).
int TENVWinGetPDCIP(char* szBuf);

// ---- Name services -------------------------------------------------------------

// Switches "winbind" on (1: winbind then ldap on the passwd, shadow and group
// lines) or off (neither); 0 or -1.
int TENVWinNssSwitch(int bOn);

// ---- Join commands and Kerberos login --------------------------------------------
// Each works on the join's working copy and reports progress through
// TENVWinStateSet. No password is ever an argument of a command.

// Joins the domain the ADS way, and when any step of it fails, the NT4 way
// (WININt4Join); 0 or -1.
int WINIAdsJoin(TENV_WIN_JOIN* pJoin);
// Fills szRealm from the domain tool's ADS information, else from a dotted
// domain name; 0 or -1.
int WINIGetRealm(TENV_WIN_JOIN* pJoin);
// Joins the NT4 way and writes the share configuration for it; 0 or -1.
int WININt4Join(TENV_WIN_JOIN* pJoin);
// ADS join with the given signing, then the share configuration; 0 or -1.
int WINIAdsJoinSetConf(TENV_WIN_JOIN* pJoin, int bSign);
// Runs the domain tool's join with a temporary share configuration (removed
// on every path); 0 or -1.
int WINICheckAndJoinDomain(TENV_WIN_JOIN* pJoin, int bADS, int bSign);
// A Kerberos ticket for szUser@szRealm (bDC 1: with the controllers of
// szDCName, retried once without DNS lookup of controllers); 0 or -1.
int WINIDoKrb5Login(TENV_WIN_JOIN* pJoin, int bDC);
// Writes "/etc/krb5.conf" for the realm and (bDC 1) the controllers of
// szDCName; 1, or -1 (0x0900 cannot open, 0x0D00 a value with a control
// character).
int TENVWinCreateKrb5Conf(const TENV_WIN_JOIN* pJoin, int bDC, int bFirstTry);
// The domain tool's ADS information from the first controller of the comma
// list that answers, into "adsinfo"; 0, or -1.
int WINIAdsInfoQuery(const char* szList);
// The domain's NetBIOS name from the first comma target that names one, into
// szBuf and the workgroup file; 0 or -1.
int WINIWorkgroup(char* szBuf, int cbBuf, const char* szTargets);
// The LDAP servers of a domain or realm into "kdc_ip"; 1 found, 0 not.
int TENVWinISearchLDAP(const char* szName);
// Records a step's progress in the join's state file; the first error stays.
// 0 or -1.
int TENVWinStateSet(const char* szKey, const char* szValue);

// ---- Domain user and group lists -------------------------------------------------

// Refreshes the domain's user (kind 0) or group (1) list and then that
// cache in a detached job, unless a job of the kind runs. 0 when a job was
// started or runs, -1.
int TENVWinGetDomainUG(int kind);
// Lists the kind into this process's temporary list file from the comma list
// of servers (may be empty); 0 when a listing succeeded, -1.
int WINIDomainListQueryServers(int kind, const char* szServers);
// Runs the command (argv, NULL-ended; szInput, when given, with a line feed
// on its standard input) with its standard output to szOutFile; 0 when it
// succeeded and wrote something, -1.
int WINIDomainListFetch(const char* const argv[], const char* szOutFile, const char* szInput);
// 1 when the list is missing or older than 300 seconds (or from the future),
// else 0.
int TENVWinIsListStale(const char* szPath);
// The join credentials stored with the domain tool, "DOMAIN\user%password";
// a part the line lacks leaves its buffer as it was. 0 or -1.
int TENVWinGetWbinfoAuthUser(char* szDomain, int cbDomain, char* szUser, int cbUser, char* szPass, int cbPass);
// The domain's SID: 1 with it, 0 when not in a domain or file sharing is
// off, -1 (0x0900 tool not run, 0xDB00 no SID, 0x2900 does not fit).
int TENVWinDomSidGet(char* szSID, int cbSID);
// The account name of a SID (cut to cbBuf - 1); 0 or -1.
int TENVDomainNameGetBySid(const char* szSid, char* szBuf, int cbBuf);
// Sets "admin users" of [global] to the domain's administrator groups (empty
// outside a domain); 0 or -1.
int TENVGroupAddDomainAdminGrp(void);
// The domain entries of the user or group cache: the list refreshed when
// forced or stale, the cache rebuilt when forced or when the list changed.
// 1 rebuilt, 0 nothing done, -1.
int TENVUserDBDomainRebuild(int bForce);
int TENVGroupDBDomainRebuild(int bForce);
// Removes every entry of the file manager's cache folder whose name holds
// "webfm.domain.validshare" (its list of shares valid for domain users). 0, or
// -1 when the folder cannot be opened.
int TENVWinWebfmCacheClean(void);

// ---- Joining and leaving -----------------------------------------------------------

#define TENV_WIN_CANNOT_CONNECT_DC "/usr/tenv/etc/private/.cannot_connect_to_dc"
#define TENV_WIN_DC_TEST "/usr/tenv/bin/tenvdctest"
#define TENV_DOMAIN_GROUP_MEMBER_LIST "/usr/tenv/etc/private/domain_group_member"

// Joins the domain of the request (bJoin 1) or returns to the workgroup it
// names (0): backups, the join or the workgroup settings, the name services
// and the file-sharing service, the stored credentials and the domain lists,
// the "dirsvs" plug-ins and "domainjoined"; progress in TENV_WIN_STATE_FILE.
// Any failure after the backups puts the files back. 0 or -1.
int TENVWinJoin1(const TENV_WIN_JOIN* pReq);
// "domainjoined" "yes" and the domain's administrator groups (bJoin 1), or
// "no"; 0, or -1 when a step fails.
int TENVWinDomainJoinedSet(int bJoin);
// Starts (1) or stops (otherwise) the file-sharing service; 1 when done, -1.
int TenvWinNetwork(int bStart);
// Stores the join credentials with the domain tool (the password on its
// standard input). The tool's exit status, or -1. szDomain is not used.
int TENVWinAuthUserSet(const char* szDomain, const char* szUser, const char* szPassword);
// Puts back the share configuration and the private workgroup, domain_user
// and domain_group files from their ".bak" copies (a file without one goes).
void WINIRestoreFiles(void);
// Raises "dirsvs_leave" for the domain left and "dirsvs_join" for the one
// joined, comparing the state before the change (name, SID, domain flag)
// with the state now; nothing when the same domain (SID) stays.
void WINIDirsvsPluginNotify(const char* szOldName, const char* szOldSid, int bWasDomain);
