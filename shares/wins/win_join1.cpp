#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/err.h"
#include "core/file.h"
#include "core/proc.h"
#include "qvx/run.h"
#include "services/network.h"
#include "shares/user.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

constexpr const char* kFunc = "TENVWinJoin1";
constexpr const char* kErrorSystem = "Error System.";
constexpr const char* kRcSamba = "/usr/tenv/etc/rc.d/S80samba.sh";

// The domain (or workgroup) before the change, for the plug-in events.
struct Before {
    char name[256] = {};
    char sid[1024] = {};
    int bDomain = 0;
};

// Old copies go, then the current files are copied beside them; false at
// the first copy that fails.
bool Backup()
{
    for (const qvx::shares::JoinBackup& b : qvx::shares::kJoinBackups) {
        if (b.restore) {
            unlink(b.bak);
        }
    }
    for (const qvx::shares::JoinBackup& b : qvx::shares::kJoinBackups) {
        // The share configuration is always copied: without it there is
        // nothing to come back to.
        if (strcmp(b.file, TENV_SMB_CONF) != 0 && TLIBCFileExist(b.file) != 1) {
            continue;
        }
        char line[512];
        // cp stays: every file and copy lies in /usr/tenv/etc or its private folder, which root alone writes.
        snprintf(line, sizeof(line), "/bin/cp -f \"%s\" \"%s\" > /dev/null 2>&1", b.file, b.bak);
        int rc = qvx::RunLikeSystem(line).SystemStatus();
        if (rc != 0) {
            syslog(LOG_ERR, "run system [%s] failed! return value is [%d]\n", line, rc);
            return false;
        }
    }
    return true;
}

// Runs the controller test in a detached program of its own, not waited for:
// it tells the user why the domain could not be reached.
void StartDcTest(const TENV_WIN_JOIN& join)
{
    int forked = TLIBCProcForkNoWaitChild();
    if (forked < 0) {
        syslog(LOG_ERR, "%s:%d fork %s failed", __FILE_NAME__, __LINE__, TENV_WIN_DC_TEST);
        return;
    }
    if (forked == 0) {
        // Its two operands by position: neither may read as an option.
        if (!qvx::shares::ToolOperandOk(join.szWorkgroup) || !qvx::shares::ToolOperandOk(join.szRealm)) {
            syslog(LOG_ERR, "%s:%d %s not run: an operand begins with '-'", __FILE_NAME__, __LINE__, TENV_WIN_DC_TEST);
            _exit(127);
        }
        qvx::Child test;
        qvx::RunOptions opt;
        opt.detach = true;
        const bool started = test.Start(qvx::Program({TENV_WIN_DC_TEST, join.szWorkgroup, join.szRealm}), opt);
        if (started) {
            test.Release();
        }
        _exit(started ? 0 : 127);
    }
}

// The join did not happen: the controller test, the files as they were.
int JoinFailed(const TENV_WIN_JOIN& join)
{
    StartDcTest(join);
    syslog(LOG_ERR, "%s(%d), Restore", kFunc, __LINE__);
    WINIRestoreFiles();
    return -1;
}

// When the controller just used was recorded a moment ago, its file-sharing
// port must answer. false when it does not.
bool DcReachable(bool ads)
{
    char dc[1024] = {};
    int fresh = ads ? TENVWinDomainInfoIsFresh("ads:dc_name", "ads:mtime", dc, sizeof(dc))
                    : TENVWinDomainInfoIsFresh("rpc:desthost", "rpc:mtime", dc, sizeof(dc));
    if (fresh != 1 || TENVNetIsConnected(dc, 445, 5) == 1) {
        return true;
    }
    syslog(LOG_ERR, "%s:%d 445/tcp for DC [%s] is unreachable. Please check your network or firewall settings.",
           __FILE_NAME__, __LINE__, dc);
    TENVWinStateSet(kFunc, "445/tcp is unreachable for DC. Please check the network and firewall settings.");
    return false;
}

// The background half of a join: once winbindd runs, the domain's users and
// groups are listed into the caches and the service's databases backed up.
void StartListRefresh()
{
    int forked = TLIBCProcForkNoWaitChild();
    if (forked < 0) {
        syslog(LOG_ERR, "%s:%d fork process to get domain user/group info fail", __FILE_NAME__, __LINE__);
        return;
    }
    if (forked > 0) {
        return;
    }
    setsid();
    for (int attempt = 1; TLIBCProcIsAlive("winbindd") != 1; ++attempt) {
        sleep(1);
        if (attempt == 5) {
            syslog(LOG_ERR, "%s:%d waitting winbindd start error", __FILE_NAME__, __LINE__);
            break;
        }
    }
    TENVGroupDBDomainRebuild(1);
    TENVUserDBDomainRebuild(1);
    syslog(LOG_INFO, "%s:%d backup tdb", __FILE_NAME__, __LINE__);
    qvx::RunLikeSystem((std::string(kRcSamba) + " bkptdb").c_str());
    _exit(0);
}

// Steps from the moment the service may have been stopped; -1 when one
// fails (the caller restores).
class Change {
public:
    Change(qvx::shares::WinJoinCopy& copy, const Before& before) : copy_(copy), join_(copy.join), before_(before) {}

    // The files are put back and the service started again when it was
    // stopped; the first error stays in the progress file.
    int Fail()
    {
        TENVWinStateSet(kFunc, kErrorSystem);
        syslog(LOG_ERR, "%s(%d), Restore", kFunc, __LINE__);
        WINIRestoreFiles();
        if (stopped_ && TenvWinNetwork(1) != 1) {
            syslog(LOG_ERR, "%s(%d) TenvWinNetwork fail", kFunc, __LINE__);
        }
        return -1;
    }

    int Workgroup()
    {
        // Either becomes "workgroup": the given NetBIOS name, else the name.
        if (!qvx::shares::WorkgroupNameOk(join_.szDomain) || !qvx::shares::WorkgroupNameOk(join_.szWorkgroup)) {
            syslog(LOG_ERR, "%s(%d) bad parameters\n", kFunc, __LINE__);
            TENVWinStateSet(kFunc, "Invalid workgroup name.");
            return -1;
        }
        if (join_.bNoServiceRestart == 0) {
            if (TenvWinNetwork(0) != 1) {
                syslog(LOG_ERR, "%s(%d) win network error:%x", kFunc, __LINE__, TLIBCErrGet());
                TENVWinStateSet(kFunc, kErrorSystem);
                return -1;
            }
            stopped_ = true;
        }
        if (TENVWinNssSwitch(0) != 0) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed", kFunc, __LINE__);
            return Fail();
        }
        if (ErrWINISmbConfModify1(&join_, 0, 0) != 0) {
            syslog(LOG_ERR, "%s(%d) modify smb failed:%x", kFunc, __LINE__, TLIBCErrGet());
            return Fail();
        }
        return End();
    }

    int Join()
    {
        syslog(LOG_INFO, "%s:%d specify domain name=%s", __FILE_NAME__, __LINE__, join_.szDomain);
        if (strchr(join_.szDomain, '.') == nullptr && join_.szWorkgroup[0] == '\0') {
            snprintf(join_.szWorkgroup, sizeof(join_.szWorkgroup), "%s", join_.szDomain);
        }
        // The ADS way falls back to the NT4 way by itself; the share
        // configuration then says which of them joined.
        if (WINIAdsJoin(&join_) != 0 || !DcReachable(TENVWinIsADS() == 1)) {
            return JoinFailed(join_);
        }
        if (TenvWinNetwork(0) != 1) {
            syslog(LOG_ERR, "%s(%d) stop samba service failed\n", kFunc, __LINE__);
            TENVWinStateSet(kFunc, kErrorSystem);
            syslog(LOG_ERR, "%s(%d), Restore", kFunc, __LINE__);
            WINIRestoreFiles();
            return -1;
        }
        stopped_ = true;
        // The service's daemons need a moment to be gone before the name
        // services point at winbindd.
        sleep(1);
        if (TENVWinNssSwitch(1) != 0) {
            syslog(LOG_ERR, "%s(%d) modify nsswitch failed\n", kFunc, __LINE__);
            return Fail();
        }
        return End();
    }

private:
    int End()
    {
        if (join_.bNoServiceRestart == 0) {
            if (TenvWinNetwork(1) != 1) {
                syslog(LOG_ERR, "%s(%d) TenvWinNetwork fail", kFunc, __LINE__);
                return Fail();
            }
            stopped_ = false;
        }
        if (join_.bJoin != 0) {
            TENVWinAuthUserSet(copy_.szDomain, join_.szUser, join_.szPassword);
            unlink(TENV_DOMAIN_GROUP_LIST);
            unlink(TENV_DOMAIN_USER_LIST);
            StartListRefresh();
        }
        unlink(TENV_WIN_CANNOT_CONNECT_DC);
        WINIDirsvsPluginNotify(before_.name, before_.sid, before_.bDomain);
        if (TENVWinDomainJoinedSet(join_.bJoin) != 0) {
            syslog(LOG_ERR, "%s:%d Failed to save domain info.[0x%04X %s:%d]", __FILE_NAME__, __LINE__, TLIBCErrGet(),
                   TLIBCErrGetFile(), TLIBCErrGetLine());
        }
        TENVWinStateSet(kFunc, "success");
        return 0;
    }

    qvx::shares::WinJoinCopy& copy_;
    TENV_WIN_JOIN& join_;
    const Before& before_;
    bool stopped_ = false;  // the service is down and must come back on failure
};

}  // namespace

int TENVWinJoin1(const TENV_WIN_JOIN* pReq)
{
    TENVWinStateSet(kFunc, "start");
    if (pReq == nullptr) {
        syslog(LOG_ERR, "%s(%d) bad parameters", kFunc, __LINE__);
        TENVWinStateSet(kFunc, kErrorSystem);
        return -1;
    }
    Before before;
    if (WINIQuery1(before.name, sizeof(before.name), &before.bDomain, nullptr) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to get domain info.", __FILE_NAME__, __LINE__);
        return -1;
    }
    // The SID only tells the plug-ins whether the domain changed: a domain
    // that no longer answers must still be left.
    if (before.bDomain != 0 && TENVWinDomSidGet(before.sid, sizeof(before.sid)) != 1) {
        syslog(LOG_ERR, "%s:%d Failed to get domain sid.", __FILE_NAME__, __LINE__);
        before.sid[0] = '\0';
    }
    if (pReq->szDomain == nullptr || pReq->szUser == nullptr || pReq->szPassword == nullptr) {
        syslog(LOG_ERR, "%s(%d) bad parameters", kFunc, __LINE__);
        TENVWinStateSet(kFunc, kErrorSystem);
        return -1;
    }
    auto copy = std::make_unique<qvx::shares::WinJoinCopy>();
    if (qvx::shares::WinJoinCopyMake(pReq, copy.get()) != 0) {
        const int code = TLIBCErrGet();
        TENVWinStateSet(kFunc, kErrorSystem);
        if (code == TLIBC_ERR_BAD_PARAM) {
            TLIBC_ERR_SET(code);  // after the progress file's own reads
        }
        return -1;
    }
    // A join's NetBIOS name, given or the dotless domain that becomes it,
    // is judged before anything changes.
    const TENV_WIN_JOIN& join = copy->join;
    const char* netbios =
        join.szWorkgroup[0] != '\0' || strchr(join.szDomain, '.') != nullptr ? join.szWorkgroup : join.szDomain;
    if (join.bJoin != 0 && !qvx::shares::WorkgroupNameOk(netbios)) {
        syslog(LOG_ERR, "%s(%d) bad parameters\n", kFunc, __LINE__);
        TENVWinStateSet(kFunc, "Invalid workgroup name.");
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (!Backup()) {
        syslog(LOG_ERR, "%s(%d) backup files failed\n", kFunc, __LINE__);
        TENVWinStateSet(kFunc, kErrorSystem);
        return -1;
    }
    Change change(*copy, before);
    return copy->join.bJoin != 0 ? change.Join() : change.Workgroup();
}
