#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/file.h"
#include "core/plugin.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/run.h"

namespace {

struct Module {
    const char* name;
    int major;
    int minor;
};

const Module kModules[] = {
    {"share", 2, 0}, {"user", 1, 0},           {"service", 1, 0}, {"net", 1, 0},
    {"group", 1, 0}, {"task_scheduler", 1, 0}, {"dirsvs", 1, 0},  {nullptr, 0, 0},
};

// Every script has this long to answer, as it has to run.
constexpr long long kLimitMs = 2000;
constexpr size_t kMaxLine = 1023;

// Asks a script for its interface version ("--sdk-mod-ver") without a shell:
// the script's name is never parsed as a command line. Its first line (at
// most kMaxLine bytes) is the answer; a script that gives none within the
// limit is killed and counts as having no version. It runs in a group of its
// own, as the scripts' runs do: one that overruns loses what it started.
bool AskVersion(const std::string& script, std::string& line)
{
    bool answered = false;
    qvx::RunOptions opt;
    opt.detach = true;
    opt.limitMs = kLimitMs;
    opt.maxLine = kMaxLine;
    opt.onLine = [&](std::string_view text) {
        if (!answered) {
            line = text;
            answered = true;
        }
    };
    qvx::Run(qvx::Program({script, "--sdk-mod-ver"}), opt);
    return answered;
}

// The event names one folder under each plug-in root: a name that is empty,
// "." or "..", or holds a "/", would take the scripts of another folder.
bool EventIsPlain(const char* event)
{
    return event[0] != '\0' && strchr(event, '/') == nullptr && strcmp(event, ".") != 0 && strcmp(event, "..") != 0;
}

// Adds the scripts of one directory whose version fits the module. Root runs
// them (even to ask their version): a folder or script that anyone but root
// may change, on the way through its links too, is skipped.
int TLIBIPluginScriptEnum(const std::string& dir, const Module& mod, TLIBSZLIST** scripts)
{
    if (!TLIBCFileCheckDir(dir.c_str())) {
        return 0;
    }
    if (!qvx::RootOnlyPath(dir.c_str())) {
        TLIBC_LOG_ERR("Plugin folder %s is not root's alone, skipped", dir.c_str());
        return 0;
    }
    qvx::SzList names(1024);
    if (!names) {
        return -1;
    }
    if (TLIBCFileEnumDir(dir.c_str(), nullptr, names.addr(), TLIBC_ENUM_FILE) < 0) {
        TLIBC_LOG_ERR("Plugin file enum fail!:%s[0x%04X %s:%d]", dir.c_str(), TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    for (int i = 0; i < names.get()->nItem; ++i) {
        std::string path = dir + "/" + TLIBCSzListGet(names.get(), i);
        std::string answer;
        if (!TLIBCFileExist(path.c_str())) {
            continue;
        }
        if (!qvx::RootOnlyPath(path.c_str())) {
            TLIBC_LOG_ERR("Plugin script %s is not root's alone, skipped", path.c_str());
            continue;
        }
        if (!AskVersion(path, answer)) {
            continue;
        }
        int major = 0;
        int minor = 0;
        if (sscanf(answer.c_str(), "%d.%d", &major, &minor) != 2 || major != mod.major || minor > mod.minor) {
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
    if (module == nullptr || event == nullptr || !EventIsPlain(event)) {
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
        TLIBC_LOG_ERR("Plugin init Failed (module %s envent %s) [0x%04X %s:%d]", module != nullptr ? module : "(null)",
                      event != nullptr ? event : "(null)", TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        if (h != nullptr) {
            TLIBCSzListFree(h->scripts);
            TLIBCSzHashFree(h->args);
            *h = TLIBPLUGIN{};
        }
    }
    TLIBC_ERR_SET(saved);
    return ret;
}
