#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "line_text.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/replace_file.h"
#include "qvx/run.h"
#include "qvx/store_lock.h"
#include "services/firewall.h"
#include "services/port_range.h"
#include "services/service_conf_set.h"
#include "storage/fs.h"

namespace {

using qvx::services::HasLineBreak;

#define LOG_ERRSTATE(fmt, ...)                                                                                         \
    TLIBC_LOG_ERR(fmt "[0x%04X %s:%d]" __VA_OPT__(, ) __VA_ARGS__, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine())

// A text of a fixed field that ends inside it.
bool Terminated(const char* text, size_t size) { return strnlen(text, size) < size; }

// A file name that stays inside its directory and prints as one word.
bool PlainFileName(const char* name)
{
    if (name[0] == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || iscntrl(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

// The definition reader's rule for a section name; a leading '-' would make
// the id an option of the router tool.
bool ServiceName(const char* name)
{
    if (name[0] == '\0' || name[0] == '-') {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!(isalnum(c) || c == '-' || c == '.' || c == '_')) {
            return false;
        }
    }
    return true;
}

bool RequestValid(const TENV_SERVICE_CONF_SET_INFO* pInfo, const TENV_SERVICE_CONF_SECTION* pSection)
{
    if (pInfo == nullptr || pSection == nullptr) {
        return false;
    }
    const bool fields = (pInfo->action == TENV_SERVICE_CONF_WRITE || pInfo->action == TENV_SERVICE_CONF_WRITE_RELOAD) &&
                        pInfo->reloadFlags >= 1 && pInfo->reloadFlags <= 31 && pInfo->checkMask >= 1 &&
                        pInfo->checkMask <= 31 && pInfo->writeMode >= 1 && pInfo->writeMode <= 3 &&
                        pInfo->directory >= 1 && pInfo->directory <= 3;
    const bool names = Terminated(pInfo->szFileName, sizeof(pInfo->szFileName)) &&
                       Terminated(pInfo->szServiceId, sizeof(pInfo->szServiceId)) && PlainFileName(pInfo->szFileName) &&
                       ServiceName(pInfo->szServiceId) && ServiceName(pSection->szName);
    // Each text becomes one line of the definition file.
    const bool texts = pSection->szTitle[0] != '\0' && pSection->szDesc[0] != '\0' &&
                       !HasLineBreak(pSection->szTitle) && !HasLineBreak(pSection->szDesc) &&
                       !HasLineBreak(pSection->szTitleSection) && !HasLineBreak(pSection->szTitleKey) &&
                       !HasLineBreak(pSection->szDescSection) && !HasLineBreak(pSection->szDescKey);
    return fields && names && texts && pSection->pDstPorts != nullptr;
}

struct PortTexts {
    char ports[1024];
    char protocols[1024];
    std::string Value() const { return std::string(ports) + "/" + protocols; }
};

int PortTextsGet(const TENV_SERVICE_CONF_PORT* pList, PortTexts* pTexts)
{
    if (TENVServiceConfPortsToStr(pList, pTexts->ports, sizeof(pTexts->ports), pTexts->protocols,
                                  sizeof(pTexts->protocols)) < 0) {
        LOG_ERRSTATE("Port to Str fail!");
        return -1;
    }
    return 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A definition file that others could write (made under a umask of 0) made
// writable by root alone; a link at the name is left as it is. false with
// the code set.
bool RootsAlone(const std::string& path)
{
    qvx::Fd fd;
    struct stat st {};
    const qvx::Opened opened = qvx::OpenRegular(path.c_str(), O_RDONLY, qvx::Trust::kAny, &fd, &st);
    if (opened == qvx::Opened::kLink) {
        return true;
    }
    if (opened != qvx::Opened::kOk) {
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), false;
    }
    if (fchmod(fd.get(), st.st_mode & 07755) != 0) {
        TLIBC_LOG_ERR("chmod %s failed: %m", path.c_str());
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
    }
    return true;
}

// Step 4: the definition file's section. *pbCreated tells whether this call
// made the file.
int DefinitionWrite(const TENV_SERVICE_CONF_SET_INFO* pInfo, const TENV_SERVICE_CONF_SECTION* pSection,
                    const std::string& dstValue, const std::string& srcValue, const char* dir, const std::string& path,
                    bool* pbCreated)
{
    // From the read of the section through its write: a writer that read
    // before another's write would put back what it read over it.
    qvx::StoreLock lock(qvx::services::kDefinitionsStore);
    if (!lock.ok()) {
        return -1;
    }
    // The firewall and the router take their rules from these files as
    // root: folder and file are made root's alone, whatever the umask.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (TENVFSMkdirP(dir, nullptr, 0, static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0755) != 0) {
            TLIBC_LOG_ERR("%s failed.(errno:%d/%m)", ("/bin/mkdir -p " + std::string(dir)).c_str(), errno);
            return -1;
        }
        if (qvx::ReplaceFile(path.c_str(), "") != 0) {
            TLIBC_LOG_ERR("Failed to touch %s", path.c_str());
            return -1;
        }
        *pbCreated = true;
    } else if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !RootsAlone(path)) {
        return -1;
    }
    qvx::SzHash pairs;
    const int existing = TLIBCFileGetSection(path.c_str(), pInfo->szServiceId, pairs.addr());
    if (existing < 0) {
        TLIBC_LOG_ERR("failed to get section(%s) from %s", pInfo->szServiceId, path.c_str());
        return -1;
    }
    struct Pair {
        const char* key;
        std::string value;
        bool set;
    };
    const Pair keys[] = {
        {"port_forward", Quoted(pSection->bPortForward != 0 ? "yes" : "no"), true},
        {"desc", Quoted(pSection->szDesc), true},
        {"desc_key", Quoted(std::string(pSection->szDescSection) + ":" + pSection->szDescKey),
         pSection->szDescSection[0] != '\0' && pSection->szDescKey[0] != '\0'},
        {"title", Quoted(pSection->szTitle), true},
        {"title_key", Quoted(std::string(pSection->szTitleSection) + ":" + pSection->szTitleKey),
         pSection->szTitleSection[0] != '\0' && pSection->szTitleKey[0] != '\0'},
        {"dst.ports", Quoted(dstValue), true},
        {"src.ports", Quoted(srcValue), pSection->pSrcPorts != nullptr},
    };
    for (const Pair& pair : keys) {
        if (pair.set && TLIBCSzHashSetValue(pairs.addr(), pair.key, pair.value.c_str()) < 0) {
            TLIBC_LOG_ERR("Failed ot set %s into Hash", pair.key);
            return -1;
        }
    }
    if (pInfo->writeMode != 1) {
        return 0;
    }
    int written = 0;
    if (existing == 0) {
        // 0: a section of that name exists after all (one without keys).
        written = TLIBCFileAddSection(path.c_str(), pSection->szName, pairs.get(), nullptr);
    }
    if (written == 0) {
        written = TLIBCFileSetSection(path.c_str(), pInfo->szServiceId, nullptr, pairs.get(), nullptr);
    }
    // A definition that was not written must not be reported as registered.
    if (written != 1) {
        LOG_ERRSTATE("Failed to write section(%s) into %s", pSection->szName, path.c_str());
        return -1;
    }
    return 0;
}

// Takes back the file a failed registration made. Another writer may have
// added its own sections since: then only this call's section goes, the one
// it added to the empty file under the section's own name (not the id).
// Only logged: the first failure is the one reported.
void CreatedRemove(const std::string& path, const char* section)
{
    const int err = TLIBCErrGet();
    const char* errFile = TLIBCErrGetFile();
    const int errLine = TLIBCErrGetLine();
    qvx::StoreLock lock(qvx::services::kDefinitionsStore);
    qvx::SzList sections(512);
    const int n = lock.ok() && sections ? TLIBCFileEnumSection(path.c_str(), sections.addr()) : -1;
    bool others = false;
    for (int i = 0; i < n; i++) {
        others = others || strcmp(TLIBCSzListGet(sections.get(), i), section) != 0;
    }
    if (n < 0 || (others ? TLIBCFileRemoveSection(path.c_str(), section) < 0 : unlink(path.c_str()) != 0)) {
        TLIBC_LOG_ERR("Failed to remove %s: %m", path.c_str());
    }
    TLIBCErrSet(err, errFile, errLine);
}

// Step 6: the router rule through the router tool.
int RouterRuleAdd(const TENV_SERVICE_CONF_SET_INFO* pInfo, const PortTexts& dst)
{
    std::string ports(dst.ports);
    for (char& c : ports) {
        c = c == ':' ? '-' : c;
    }
    const char* reload = (pInfo->reloadFlags & TENV_SERVICE_CONF_RELOAD_ROUTER) != 0 ? "yes" : "no";
    const qvx::Command cmd =
        qvx::Program({TENV_ROUTER_TOOL, "--set", pInfo->szServiceId, ports, dst.protocols, reload});
    std::string cmdText =
        TENV_ROUTER_TOOL " --set " + std::string(pInfo->szServiceId) + " " + ports + " " + dst.protocols + " " + reload;
    std::string first;
    bool gotLine = false;
    qvx::RunOptions opt;
    opt.onLine = [&](std::string_view line) {
        if (!gotLine) {
            first.assign(line);
            gotLine = true;
        }
    };
    opt.maxLine = 1023;
    const qvx::RunResult r = qvx::Run(cmd, opt);
    if (r.start != qvx::RunResult::Start::kRan) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        LOG_ERRSTATE("popen failed (%s)", cmdText.c_str());
        return -1;
    }
    if (!r.Ok()) {
        TLIBC_LOG_ERR("pclose fail (%s)[0x%04X %s:%d]", cmdText.c_str(), TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
    }
    if (!gotLine) {
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        LOG_ERRSTATE("get line failed: %m");
        return -1;
    }
    if (first == "Exceed max router rule") {
        TLIBC_ERR_SET(TLIBC_ERR_OPERATION);
        LOG_ERRSTATE("Exceed max router rules!");
        return -1;
    }
    return 0;
}

// Steps 2 to 6, after the request was checked, under the caller's hold of
// the store lock when it writes.
int Register(const TENV_SERVICE_CONF_SET_INFO* pInfo, const TENV_SERVICE_CONF_SECTION* pSection, const char* dir,
             const std::string& path, bool* pbCreated)
{
    PortTexts dst{};
    PortTexts src{};
    if (PortTextsGet(pSection->pDstPorts, &dst) < 0 ||
        (pSection->pSrcPorts != nullptr && PortTextsGet(pSection->pSrcPorts, &src) < 0)) {
        return -1;
    }
    TENV_SERVICE_CONF_PORT* conflict = nullptr;
    const int r = TENVServiceIsPortConflict(pInfo->szServiceId, dst.ports, dst.protocols, pInfo->checkMask, &conflict);
    TENVServicePortInfoFree(conflict);
    if (r < 0) {
        return -1;
    }
    if (r > 0) {
        LOG_ERRSTATE("Port conflict with existing ports! (port: %s)", dst.Value().c_str());
        return -1;
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_SERVICE) != 0 &&
        DefinitionWrite(pInfo, pSection, dst.Value(), pSection->pSrcPorts != nullptr ? src.Value() : "", dir, path,
                        pbCreated) < 0) {
        return -1;
    }
    // Whether a rule names the service does not matter here; only that the
    // rules can be read.
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_FIREWALL) != 0 &&
        TENVFirewallServCheckExist(pInfo->szServiceId) < 0) {
        return -1;
    }
    if ((pInfo->checkMask & TENV_SERVICE_CONF_CHECK_ROUTER) != 0 && RouterRuleAdd(pInfo, dst) < 0) {
        return -1;
    }
    return 0;
}

}  // namespace

int TENVServiceConfSectionSet(const TENV_SERVICE_CONF_SET_INFO* pInfo, const TENV_SERVICE_CONF_SECTION* pSections)
{
    if (!RequestValid(pInfo, pSections)) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        TLIBC_LOG_ERR("Invalid Argument!!");
        return -1;
    }
    const char* dir = (pInfo->directory & TENV_SERVICE_CONF_SYSTEM) != 0 ? TENV_SERVICE_CONF_DIR_SYSTEM
                                                                         : TENV_SERVICE_CONF_DIR_PACKAGE;
    const std::string path = std::string(dir) + "/" + pInfo->szFileName;
    bool created = false;
    {
        // From the port check through the writes and their undoing: two
        // services on one port checked at once would each find the port
        // free, and a staging's commit would put its copy back over a rule
        // written meanwhile. Let go before the reload, which takes a named
        // lock (always taken before a store lock).
        std::optional<qvx::StoreLock> lock;
        const int writes = TENV_SERVICE_CONF_CHECK_SERVICE | TENV_SERVICE_CONF_CHECK_ROUTER;
        if ((pInfo->checkMask & writes) != 0 && !lock.emplace(qvx::services::kDefinitionsStore).ok()) {
            return -1;
        }
        if (Register(pInfo, pSections, dir, path, &created) < 0) {
            if (created) {
                CreatedRemove(path, pSections->szName);
            }
            return -1;
        }
    }
    if (pInfo->action == TENV_SERVICE_CONF_WRITE_RELOAD && TENVServiceConfServRestart(pInfo->reloadFlags) < 0) {
        LOG_ERRSTATE("Restart service fail");
    }
    return 0;
}
