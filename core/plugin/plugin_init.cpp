#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"
#include "core/lock.h"
#include "core/plugin.h"
#include "qvx/raii.h"
#include "proc/proc_child.h"

namespace {

struct Module {
    const char* name;
    int major;
    int minor;
};

const Module kModules[] = {
    {"share", 2, 0},   {"user", 1, 0},           {"service", 1, 0}, {"net", 1, 0},
    {"group", 1, 0},   {"task_scheduler", 1, 0}, {"dirsvs", 1, 0},  {nullptr, 0, 0},
};

// Every script has this long to answer, as it has to run.
constexpr long long kLimitMs = 2000;
constexpr size_t kMaxLine = 1023;

struct ListHolder {
    TLIBSZLIST* list;
    ~ListHolder() { TLIBCSzListFree(list); }
};

// Asks a script for its interface version ("--sdk-mod-ver") without a shell:
// the script's name is never parsed as a command line. A script that does not
// answer within the limit is killed and counts as having no version.
bool AskVersion(const std::string& script, std::string& line)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    qvx::Fd rd(fds[0]);
    qvx::Fd wr(fds[1]);
    qvx::SigchldDefault sigchld;
    long long deadline = qvx::MonotonicMs() + kLimitMs;
    pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        qvx::ChildStdioToDevNull();
        dup2(wr.get(), STDOUT_FILENO);
        TLIBCFileLockCloseAll();
        const char* argv[] = {script.c_str(), "--sdk-mod-ver", nullptr};
        execv(script.c_str(), const_cast<char* const*>(argv));
        _exit(127);
    }
    wr.reset();

    bool answered = false;
    std::string out;
    for (;;) {
        long long left = deadline - qvx::MonotonicMs();
        if (left <= 0) {
            break;
        }
        struct pollfd pfd = {rd.get(), POLLIN, 0};
        int r = poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        char buf[256];
        ssize_t n = read(rd.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            answered = true;  // end of output
            break;
        }
        out.append(buf, static_cast<size_t>(n));
        if (out.find('\n') != std::string::npos || out.size() >= kMaxLine) {
            answered = true;
            break;
        }
    }

    // Give the script what is left of its time to end, then stop it.
    int status = 0;
    while (qvx::WaitChild(pid, &status, WNOHANG) == 0) {
        if (qvx::MonotonicMs() >= deadline) {
            kill(pid, SIGKILL);
            qvx::WaitChild(pid, &status);
            break;
        }
        usleep(10000);
    }
    if (!answered) {
        return false;
    }
    line = out.substr(0, std::min(out.find('\n'), kMaxLine));
    return true;
}

// Adds the scripts of one directory whose version fits the module.
int TLIBIPluginScriptEnum(const std::string& dir, const Module& mod, TLIBSZLIST** scripts)
{
    if (!TLIBCFileCheckDir(dir.c_str())) {
        return 0;
    }
    ListHolder names{TLIBCSzListAlloc(1024)};
    if (names.list == nullptr) {
        return -1;
    }
    if (TLIBCFileEnumDir(dir.c_str(), nullptr, &names.list, TLIBC_ENUM_FILE) < 0) {
        TLIBC_LOG_ERR("Plugin file enum fail!:%s[0x%04X %s:%d]", dir.c_str(), TLIBCErrGet(),
                      TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    for (int i = 0; i < names.list->nItem; ++i) {
        std::string path = dir + "/" + TLIBCSzListGet(names.list, i);
        std::string answer;
        if (!TLIBCFileExist(path.c_str()) || !AskVersion(path, answer)) {
            continue;
        }
        int major = 0;
        int minor = 0;
        if (sscanf(answer.c_str(), "%d.%d", &major, &minor) != 2 || major != mod.major ||
            minor > mod.minor) {
            continue;
        }
        if (TLIBCSzListPush(scripts, path.c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}

int PluginInit(const char* module, const char* event, TLIBPLUGIN* h)
{
    if (h == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    *h = TLIBPLUGIN{};
    if (module == nullptr || event == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    h->scripts = TLIBCSzListAlloc(1024);
    h->args = TLIBCSzHashAlloc(1024);
    if (h->scripts == nullptr || h->args == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    const Module* mod = kModules;
    while (mod->name != nullptr && strcmp(mod->name, module) != 0) {
        ++mod;
    }
    if (mod->name == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    for (const char* base : {"/usr/libexec/", "/usr/local/libexec/"}) {
        if (TLIBIPluginScriptEnum(base + std::string(event), *mod, &h->scripts) < 0) {
            return -1;
        }
    }
    h->ready = 1;
    return 0;
}

}  // namespace

int TLIBCPluginInit(const char* module, const char* event, TLIBPLUGIN* h)
{
    int saved = TLIBCErrGet();
    int ret = PluginInit(module, event, h);
    if (ret != 0) {
        TLIBC_LOG_ERR("Plugin init Failed (module %s envent %s) [0x%04X %s:%d]",
                      module != nullptr ? module : "(null)", event != nullptr ? event : "(null)",
                      TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        if (h != nullptr) {
            TLIBCSzListFree(h->scripts);
            TLIBCSzHashFree(h->args);
            *h = TLIBPLUGIN{};
        }
    }
    TLIBC_ERR_SET(saved);
    return ret;
}
