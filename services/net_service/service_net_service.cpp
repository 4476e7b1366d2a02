// Service control: one table of the daemons, walked in its order.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/err.h"
#include "core/lock.h"
#include "core/proc.h"
#include "qvx/proc_name.h"
#include "qvx/run.h"
#include "services/afp.h"
#include "services/backup.h"
#include "services/ftp.h"
#include "services/net_service.h"
#include "shares/win.h"

using qvx::services::ServicePlugin;

namespace {

constexpr const char* kRcDir = "/usr/tenv/etc/rc.d/";
// The database group: it stops and starts the daemons that keep their data
// in a database, and takes over their own bits.
constexpr uint32_t kGroupBit = 0x20;

struct Row;
// What a row does for an action; the result bits it earned.
using Handler = int (*)(const Row&, int action);

struct Row {
    uint32_t bit;       // the mask bit
    bool takenByGroup;  // skipped while the database group is asked for
    Handler handle;
    const char* scripts[2];  // start-up scripts in kRcDir, the second optional
    const char* reload;      // reload: the scripts' word, or the pid file to HUP
    uint32_t result;         // the result bit
    bool needOk;             // the bit wants exit status 0, not only a run
};

// Exit status of the script, -1 when it did not run.
int Script(const char* name, const char* word)
{
    std::string path = std::string(kRcDir) + name;
    return TLIBCProcExec(path.c_str(), word, nullptr);
}

const char* WordOf(int action)
{
    switch (action) {
    case TENV_SERVICE_STOP:
        return "stop";
    case TENV_SERVICE_START:
        return "start";
    case TENV_SERVICE_RESTART:
        return "restart";
    default:
        return nullptr;
    }
}

bool Counts(const Row& row, int status) { return row.needOk ? status == 0 : status != -1; }

// Runs the row's scripts with word; its bit when any of them counts.
int RunScripts(const Row& row, const char* word)
{
    bool counted = false;
    for (const char* script : row.scripts) {
        if (script != nullptr && Counts(row, Script(script, word))) {
            counted = true;
        }
    }
    return counted ? static_cast<int>(row.result) : 0;
}

// Stop, start and restart through the scripts; reload passes the row's word
// (or does nothing without one).
int Plain(const Row& row, int action)
{
    const char* word = action == TENV_SERVICE_RELOAD ? row.reload : WordOf(action);
    return word != nullptr ? RunScripts(row, word) : 0;
}

// As Plain, but a restart is a stop and, when that ran, a start.
int StopThenStart(const Row& row, int action)
{
    if (action == TENV_SERVICE_RESTART) {
        return Script(row.scripts[0], "stop") != -1 ? RunScripts(row, "start") : 0;
    }
    return action == TENV_SERVICE_RELOAD ? 0 : Plain(row, action);
}

// SIGHUP to the daemon of the pid file; true when it got it.
bool Hup(const char* pidFile, std::initializer_list<std::string_view> programs)
{
    return qvx::SignalPidFile(pidFile, SIGHUP, programs) == qvx::PidSignal::kSent;
}

// SIGHUP to every daemon of that name, as killall would send it, but to
// root's processes alone: any user can start a process of the name, and it
// would make a reload of a daemon that does not run look done. true when one
// got it.
bool HupNamed(std::string_view name)
{
    int sent = 0;
    qvx::ProcForEachNamed(name, [&sent](pid_t pid, std::string_view) {
        if (pid > 1 && pid != getpid() && kill(pid, SIGHUP) == 0) {
            ++sent;
        }
    });
    return sent > 0;
}

// The web servers reload on SIGHUP to the pid of their pid file. All three
// run the same server program, under its own name or its pid file's.
int WebServer(const Row& row, int action)
{
    if (action == TENV_SERVICE_RELOAD) {
        std::string_view own = row.reload;
        own = own.substr(own.rfind('/') + 1);
        own = own.substr(0, own.rfind(".pid"));
        return Hup(row.reload, {"httpd", own}) ? static_cast<int>(row.result) : 0;
    }
    return Plain(row, action);
}

int Cron(const Row& row, int action)
{
    if (action == TENV_SERVICE_RELOAD) {
        return Hup(row.reload, {"crond"}) ? static_cast<int>(row.result) : 0;
    }
    return StopThenStart(row, action);
}

// NFS reloads its exports only while the kernel's server threads run; with
// none there is nothing to reload.
int Nfs(const Row& row, int action)
{
    if (action != TENV_SERVICE_RELOAD) {
        return Plain(row, action);
    }
    if (qvx::ProcForEachNamed("[nfsd]") > 0 && TLIBCProcExec("/usr/sbin/exportfs", "-ar", nullptr) == -1) {
        return 0;
    }
    return static_cast<int>(row.result);
}

int Afp(const Row& row, int action)
{
    const int bit = static_cast<int>(row.result);
    switch (action) {
    case TENV_SERVICE_STOP:
        return Script(row.scripts[0], "stop") == 0 ? bit : 0;
    case TENV_SERVICE_START:
        Script(row.scripts[0], "start");
        return bit;
    case TENV_SERVICE_RESTART:
        Script(row.scripts[0], "stop");
        return Script(row.scripts[0], "start") == 0 ? bit : 0;
    case TENV_SERVICE_RELOAD:
        if (TENVAfpQueryNetwork() > 0 && TENVAfpIsRunning() == 1 && Hup(TENV_AFP_PID_FILE, {"afpd"}) &&
            HupNamed("papd")) {
            return bit;
        }
        return 0;
    default:
        return 0;
    }
}

int Smb(const Row& row, int action)
{
    int result = 0;
    if (action == TENV_SERVICE_STOP || action == TENV_SERVICE_RESTART) {
        result |= RunScripts(row, "stop");
    }
    if (action == TENV_SERVICE_START || action == TENV_SERVICE_RESTART) {
        result |= RunScripts(row, "start");
    }
    if (action == TENV_SERVICE_RELOAD && TENVWinIsSambaEnabled()) {
        if (Hup("/var/run/nmbd.pid", {"nmbd"})) {
            result |= static_cast<int>(row.result);
        }
        if (Hup("/var/run/smbd.pid", {"smbd"})) {
            result |= static_cast<int>(row.result);
        }
    }
    if (action >= TENV_SERVICE_START && action <= TENV_SERVICE_RELOAD) {
        // File Station's cached answer which shares a domain user may see is
        // stale once the file service changed.
        TENVWinWebfmCacheClean();
    }
    return result;
}

int Ftp(const Row& row, int action)
{
    switch (action) {
    case TENV_SERVICE_STOP:
        return RunScripts(row, "stop");
    case TENV_SERVICE_START:
        return TENVServiceFtpIsEnabled() ? RunScripts(row, "start") : 0;
    case TENV_SERVICE_RESTART:
        if (qvx::ProcKillNamed("ftpd") < 0 || !TENVServiceFtpIsEnabled()) {
            return 0;
        }
        // The old daemon's port must be free before the new one binds it.
        sleep(1);
        return RunScripts(row, "start");
    case TENV_SERVICE_RELOAD: {
        if (!TENVServiceFtpIsEnabled()) {
            return 0;
        }
        return HupNamed("ftpd") ? static_cast<int>(row.result) : 0;
    }
    default:
        return 0;
    }
}

int Sftp(const Row& row, int action)
{
    static const int kCodes[] = {-1, 2, 1, 3, 0};  // by action: stop 2, start 1, restart 3, reload 0
    if (action < TENV_SERVICE_STOP || action > TENV_SERVICE_RELOAD) {
        return 0;
    }
    return TENVSftpServiceAction(kCodes[action]) == 0 ? static_cast<int>(row.result) : 0;
}

// Actions 1 to 4 earn the bit; nothing runs.
int AnyAction(const Row& row, int action)
{
    return action >= TENV_SERVICE_STOP && action <= TENV_SERVICE_RELOAD ? static_cast<int>(row.result) : 0;
}

// Stop and start earn the bit; nothing runs.
int StopOrStart(const Row& row, int action)
{
    return action == TENV_SERVICE_STOP || action == TENV_SERVICE_START ? static_cast<int>(row.result) : 0;
}

// The members of the database group in the order they stop: the databases
// last, so that their users are gone first. They start databases first, then
// the users in the reverse order.
struct Member {
    const char* script;
    int result;
};
constexpr Member kGroup[] = {
    {"S82surveillance.sh", 0x10000}, {"S86tenvkvr.sh", 0x100}, {"S66tenvindexd.sh", 0x2000},
    {"S23tenvlogd.sh", 0x200000},    {"S20pgsql.sh", 0x20},    {"S21mysql.sh", 0x10},
};
constexpr int kGroupSize = sizeof(kGroup) / sizeof(kGroup[0]);
constexpr int kDatabases = 2;  // the last members: the databases themselves

int Ran(const Member& m, const char* word) { return Script(m.script, word) != -1 ? m.result : 0; }

int Group(const Row&, int action)
{
    int result = 0;
    switch (action) {
    case TENV_SERVICE_STOP:
        for (const Member& m : kGroup) {
            result |= Ran(m, "stop");
        }
        return result;
    case TENV_SERVICE_START:
        // The databases first, in their own order, then their users.
        for (int i = kGroupSize - kDatabases; i < kGroupSize; ++i) {
            result |= Ran(kGroup[i], "start");
        }
        for (int i = kGroupSize - kDatabases - 1; i >= 0; --i) {
            result |= Ran(kGroup[i], "start");
        }
        return result;
    case TENV_SERVICE_RESTART:
    case TENV_SERVICE_RELOAD:
        // The databases restart under their users, who stop first (without a
        // bit) and come back after them.
        for (int i = 0; i < kGroupSize - kDatabases; ++i) {
            Script(kGroup[i].script, "stop");
        }
        for (int i = kGroupSize - kDatabases; i < kGroupSize; ++i) {
            result |= Ran(kGroup[i], "restart");
        }
        for (int i = kGroupSize - kDatabases - 1; i >= 0; --i) {
            result |= Ran(kGroup[i], "start");
        }
        return result;
    default:
        return 0;
    }
}

int NetBkp(const Row& row, int action)
{
    if (action != TENV_SERVICE_STOP && action != TENV_SERVICE_START) {
        return 0;
    }
    struct stat st {};
    if (action == TENV_SERVICE_STOP && stat("/usr/tenv/bin/backup_taskcancel_all", &st) == 0) {
        qvx::Run(qvx::Program({"/usr/tenv/bin/backup_taskcancel_all"}));
    }
    if (TENVNetBkpIsEnabled() && TENVNetBkpService(action) == 0) {
        return static_cast<int>(row.result);
    }
    return 0;
}

int RecoveryMarks(const Row&, int action)
{
    if (action == TENV_SERVICE_STOP) {
        unlink("/tmp/do_recover.chk");
        unlink("/tmp/do_recover_status.chk");
    }
    return 0;
}

constexpr bool kOk = true, kRan = false;

// Every daemon, in the order they are handled.
constexpr Row kRows[] = {
    {0x1, false, Afp, {"S81atalk.sh"}, nullptr, 0x1, kRan},
    {0x4, false, Smb, {"S80samba.sh"}, nullptr, 0x4, kRan},
    {0x10, false, Ftp, {"S99ftpd.sh"}, nullptr, 0x8, kRan},
    {0x4000000, false, Sftp, {}, nullptr, 0x10000000, kRan},
    {0x2, true, Plain, {"S86tenvkvr.sh"}, "restart", 0x100, kRan},
    {0x800, true, AnyAction, {}, nullptr, 0x1000, kRan},
    {0x1000, true, Plain, {"S66tenvindexd.sh"}, "restart", 0x2000, kRan},
    {kGroupBit, false, Group, {}, nullptr, 0, kRan},
    {0x100, false, NetBkp, {}, nullptr, 0x80, kRan},
    {0x80000000, false, WebServer, {"S97apache-sys.sh"}, "/var/run/httpd-sys.pid", 0x200, kRan},
    {0x40, false, WebServer, {"S97apache-user.sh"}, "/var/run/httpd-user.pid", 0x200, kRan},
    {0x400000, false, WebServer, {"S97apache-webdav.sh"}, "/var/run/httpd-webdav.pid", 0x200, kRan},
    {0x200, true, StopOrStart, {}, nullptr, 0x40, kRan},
    {0x400, false, Plain, {"S55cupsd.sh", "S56gcpd.sh"}, "reload", 0x800, kOk},
    {0x8, false, Cron, {"S04crond.sh"}, "/var/run/crond.pid", 0x4000, kRan},
    {0x80, false, StopThenStart, {"S77tenvmkthumbd.sh"}, nullptr, 0x8000, kRan},
    {0x4000, false, StopThenStart, {"S88tenvmkflvd.sh"}, nullptr, 0x20000, kRan},
    {0x2000, true, StopThenStart, {"S82surveillance.sh"}, nullptr, 0x10000, kRan},
    {0x8000, false, Nfs, {"S83nfsd.sh"}, nullptr, 0x40000, kRan},
    {0x10000, false, RecoveryMarks, {}, nullptr, 0, kRan},
    {0x20000, false, Plain, {"S99avahi.sh"}, nullptr, 0x80000, kRan},
    {0x40000, false, Plain, {"S13tenvrelayd.sh"}, "hup", 0x100000, kRan},
    {0x80000, false, Plain, {"S23tenvlogd.sh"}, nullptr, 0x200000, kOk},
    {0x100000, false, Plain, {"S78iscsitrg.sh"}, nullptr, 0x400000, kRan},
    {0x800000, false, Plain, {"S11nslcd.sh"}, nullptr, 0x1000000, kRan},
    {0x2000000, false, Plain, {"S10slapd.sh"}, nullptr, 0x8000000, kRan},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 26);

int HandleMask(uint32_t mask, int action)
{
    int result = 0;
    for (const Row& row : kRows) {
        if ((mask & row.bit) == 0 || (row.takenByGroup && (mask & kGroupBit) != 0)) {
            continue;
        }
        result |= row.handle(row, action);
    }
    return result;
}

// The daemons that depend on each changed setting.
uint32_t Widened(uint32_t mask, uint32_t flags)
{
    if (flags & TENV_NET_CHANGE_IP) {
        mask |= 0x160005;  // AFP, SMB, avahi, relay daemon, iSCSI target
    }
    if (flags & TENV_NET_CHANGE_HOSTNAME) {
        mask |= 0x20005;  // AFP, SMB, avahi
    }
    if (flags & TENV_NET_CHANGE_MTU) {
        mask |= 0x7C7FD7FD;
    }
    return mask;
}

}  // namespace

int SERVICEIPluginRun(int event, ServicePlugin* pRec)
{
    if (pRec == nullptr || !pRec->plugin.ready) {
        return -1;
    }
    const struct {
        const char* name;
        int value;
    } args[] = {
        {"SERVICE_IP_CHANGE", (pRec->changeFlags & TENV_NET_CHANGE_IP) ? 1 : 0},
        {"SERVICE_HOSTNAME_CHANGE", (pRec->changeFlags & TENV_NET_CHANGE_HOSTNAME) ? 1 : 0},
        {"SERVICE_MTU_CHANGE", (pRec->changeFlags & TENV_NET_CHANGE_MTU) ? 1 : 0},
        {"SERVICE_DAEMON_ACTION", pRec->action},
        {"RESULT", pRec->result},
    };
    for (const auto& arg : args) {
        if (TLIBCPluginSetIntArg(&pRec->plugin, arg.name, arg.value) < 0) {
            return -1;
        }
    }
    return TLIBCPluginAction(event, &pRec->plugin);
}

int TLIBNetService(uint32_t mask, int action, const TENV_NET_SERVICE_CHANGE* pChange)
{
    const uint32_t flags = pChange != nullptr ? pChange->flags : 0;
    if (mask == 0 && flags == 0) {
        syslog(LOG_ERR, "%s(%d):  bad parameter", "TLIBNetService", __LINE__);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (TLIBCFileLock(TLIBC_LOCK_SRVMGR | LOCK_EX | LOCK_NB, 5) < 0) {
        syslog(LOG_ERR, "%s(%d): lock failed", "TLIBNetService", __LINE__);
        return -1;
    }
    ServicePlugin rec{};
    int result = 0;
    if (pChange != nullptr) {
        if (TLIBCPluginInit("service", "service", &rec.plugin) < 0) {
            TLIBC_LOG_ERR("Fail to do plugin init[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
            result = -1;
        } else {
            rec.changeFlags = static_cast<int>(flags);
            rec.action = action;
            if (SERVICEIPluginRun(TLIBC_PLUGIN_PRE, &rec) < 0) {
                TLIBC_LOG_ERR("Fail to execute service plugin (PRE)");
            }
            mask = Widened(mask, flags);
        }
    }
    if (result == 0) {
        result = HandleMask(mask, action);
    }
    // Released on the failed plug-in start too: the lock must not stay held
    // for the life of the process.
    TLIBCFileUnlock(TLIBC_LOCK_SRVMGR);
    if (pChange != nullptr) {
        // The plug-ins never change what the caller sees.
        int err = TLIBCErrGet();
        rec.result = result;
        if (SERVICEIPluginRun(TLIBC_PLUGIN_POST, &rec) < 0) {
            TLIBC_LOG_ERR("Fail to execute service plugin (POST)");
        }
        if (TLIBCPluginExit(&rec.plugin) < 0) {
            TLIBC_LOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        }
        TLIBC_ERR_SET(err);
    }
    return result;
}

int TENVFileServicesReload(void) { return TLIBNetService(0x4008015, TENV_SERVICE_RELOAD, nullptr); }
