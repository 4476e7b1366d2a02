/*
 * Finds a domain's NetBIOS name by asking each controller of a comma list in turn with nmblookup
 * -A. It takes the first name that a target's status lines mark as the domain group. The name goes
 * to the caller and is stored as "Workgroup: NAME" in the workgroup file, which
 * WINIReadADSWorkgroup reads back. GroupName handles one target; WINIWorkgroup walks the targets,
 * sets the user-facing state on each failure, and stops at the first name.
 */
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qvx/raii.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

constexpr const char* kNmbLookup = "/usr/tenv/bin/nmblookup";

// The domain's name from the status lines of one target, or "".
std::string GroupName(const std::string& target, int cbBuf, bool* started)
{
    std::string name;
    qvx::RunOptions opt;
    opt.maxLine = 1023;
    opt.onLine = [&](std::string_view line) {
        // Lines without the group marker are ignored, and so is every line once a name is kept; a
        // rejected word lets a later marked line try.
        if (!name.empty() || line.find("#1c$ - #GROUP$") == std::string_view::npos) {
            return;
        }
        // The first word is the line's tab and the name.
        std::string_view word = line.substr(0, line.find(' '));
        if (word.empty()) {
            return;
        }
        // Drops the leading tab, then cuts the word to cbBuf-1 bytes so it fits szBuf with its
        // end: cbBuf 64 keeps 63.
        word.remove_prefix(1);
        word = word.substr(0, static_cast<size_t>(cbBuf - 1));
        // It becomes a line of the workgroup file and then "workgroup": a
        // name that cannot be one (a control character, a ',') is none.
        if (word != "INet~Services" && qvx::shares::WorkgroupNameOk(word)) {
            name = word;
        }
    };
    // A target beginning with '-' is never run and counts as a lookup that did not start.
    if (!qvx::shares::ToolOperandOk(target)) {
        *started = false;
        return name;
    }
    // The exit status is not looked at: only whether the program started and what it printed.
    qvx::RunResult r = qvx::Run(qvx::Program({kNmbLookup, "-A", target}), opt);
    *started = r.start == qvx::RunResult::Start::kRan;
    return name;
}

}  // namespace

int WINIWorkgroup(char* szBuf, int cbBuf, const char* szTargets)
{
    if (szBuf == nullptr || cbBuf <= 0 || szTargets == nullptr) {
        syslog(LOG_ERR, "%s(%d) bad parameter", "WINIWorkgroup", __LINE__);
        TENVWinStateSet("WINIWorkgroup", "Error System.");
        return -1;
    }
    std::string name;
    // ServerItems has already dropped empty items, "*" items and ports: "dc1:445,*" yields only
    // "dc1".
    for (const std::string& target : qvx::shares::ServerItems(szTargets)) {
        bool started = false;
        name = GroupName(target, cbBuf, &started);
        if (!started) {
            syslog(LOG_ERR, "%s(%d): %s fail", "WINIWorkgroup", __LINE__, kNmbLookup);
            TENVWinStateSet("WINIWorkgroup", "Error System.");
        } else if (name.empty()) {
            syslog(LOG_ERR, "didn't find workgroup name!! check target=%s", target.c_str());
        }
        // A failing target is only logged, and the next one is tried.
        if (!name.empty()) {
            break;
        }
    }
    if (name.empty()) {
        TENVWinStateSet("WINIWorkgroup", "Can't get domain workgroup.");
        return -1;
    }
    // The name fits, since it was cut to cbBuf-1 bytes.
    memcpy(szBuf, name.c_str(), name.size() + 1);
    qvx::File fp(fopen(TENV_WIN_WORKGROUP_FILE, "we"));
    // The file is replaced on each success, and its mode is set on the open descriptor.
    if (!fp || fchmod(fileno(fp.get()), 0644) != 0) {  // whatever the umask
        syslog(LOG_ERR, "%s(%d) failed to open %s", "WINIWorkgroup", __LINE__, TENV_WIN_WORKGROUP_FILE);
        TENVWinStateSet("WINIWorkgroup", "Error System.");
        return -1;
    }
    // Closing is checked because a buffered write can fail only there; szBuf already holds the
    // name even when storing fails.
    if (fprintf(fp.get(), "Workgroup: %s\n", name.c_str()) < 0 || fp.close() != 0) {
        syslog(LOG_ERR, "%s(%d) failed to write %s", "WINIWorkgroup", __LINE__, TENV_WIN_WORKGROUP_FILE);
        TENVWinStateSet("WINIWorkgroup", "Error System.");
        return -1;
    }
    syslog(LOG_INFO, "get domain workgroup:%s", name.c_str());
    return 0;
}
