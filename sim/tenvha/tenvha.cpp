// Stand-in for the appliance's high-availability library
// ("/usr/tenv/tenvha/lib/libtenvha.so", installed by sim/setup.d/55-tenvha.sh).
// Its state lies in /.qvx-sim/state/tenvha/ (empty again after every reset):
//   calls    one line per call: the symbol, then each argument, tab-separated
//   control  "SYMBOL=RESULT" lines a test writes: the result a symbol gives
//            (HANodeRoleGet: the role); without a line 0 (the role: 1)
//   spaces   "SPACE DEVICE" per replicated device made
// TENVHASpaceCreate makes the replicated device "/dev/drbdN" (the first free
// N from 1) as a node of the device below (an empty file when that is no
// block device); TENVHASpaceDelete removes it; TENVDrbdNameGet names it.
// A symbol whose control result is negative does nothing but record.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../stand_in_state.h"

extern "C" {
int HAEnvPathInit(void);
int HANodeRoleGet(void);
int HALogMessageSend(int logClass, int level, const char* szText, const char* szUser);
int HALogMessageWrite(int logClass, int level, const char* szText, const char* szUser);
int TENVHASpaceCreate(const char* szSpace, const char* szDevBelow);
int TENVHASpaceDelete(const char* szSpace);
int TENVDrbdNameGet(const char* szSpace, char* szBuf, int cbBuf);
}

namespace {

const char kDir[] = "/.qvx-sim/state/tenvha";

std::string PathOf(const char* name) { return std::string(kDir) + "/" + name; }

void Record(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& w : words) {
        line += (line.empty() ? "" : "\t") + w;
    }
    line += '\n';
    qvxsim::StateAppend(kDir, "calls", line);
}

std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }

std::vector<std::string> Lines(const char* name) { return qvxsim::StateLines(PathOf(name)); }

int Result(const char* symbol, int fallback)
{
    const std::string prefix = std::string(symbol) + "=";
    for (const std::string& line : Lines("control")) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return atoi(line.c_str() + prefix.size());
        }
    }
    return fallback;
}

// The replicated device of a space, "" when none was made.
std::string DeviceOf(const std::string& space)
{
    for (const std::string& line : Lines("spaces")) {
        size_t sp = line.rfind(' ');
        if (sp != std::string::npos && line.compare(0, sp, space) == 0 && sp == space.size()) {
            return line.substr(sp + 1);
        }
    }
    return "";
}

void WriteSpaces(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        text += l + "\n";
    }
    qvxsim::StateReplace(PathOf("spaces"), text);
}

}  // namespace

int HAEnvPathInit(void)
{
    Record({"HAEnvPathInit"});
    return Result("HAEnvPathInit", 0);
}

int HANodeRoleGet(void)
{
    Record({"HANodeRoleGet"});
    return Result("HANodeRoleGet", 1);
}

int HALogMessageSend(int logClass, int level, const char* szText, const char* szUser)
{
    Record({"HALogMessageSend", std::to_string(logClass), std::to_string(level), Str(szText), Str(szUser)});
    return Result("HALogMessageSend", 0);
}

int HALogMessageWrite(int logClass, int level, const char* szText, const char* szUser)
{
    Record({"HALogMessageWrite", std::to_string(logClass), std::to_string(level), Str(szText), Str(szUser)});
    return Result("HALogMessageWrite", 0);
}

int TENVHASpaceCreate(const char* szSpace, const char* szDevBelow)
{
    Record({"TENVHASpaceCreate", Str(szSpace), Str(szDevBelow)});
    int ret = Result("TENVHASpaceCreate", 0);
    if (ret < 0 || szSpace == nullptr || szDevBelow == nullptr) {
        return ret < 0 ? ret : -1;
    }
    if (!DeviceOf(szSpace).empty()) {
        return -1;
    }
    std::string dev;
    for (int n = 1;; n++) {
        dev = "/dev/drbd" + std::to_string(n);
        if (access(dev.c_str(), F_OK) != 0) {
            break;
        }
    }
    if (qvxsim::StateDeviceOver(dev, szDevBelow) != 0) {
        return -1;
    }
    std::vector<std::string> lines = Lines("spaces");
    lines.push_back(std::string(szSpace) + " " + dev);
    WriteSpaces(lines);
    return ret;
}

int TENVHASpaceDelete(const char* szSpace)
{
    Record({"TENVHASpaceDelete", Str(szSpace)});
    int ret = Result("TENVHASpaceDelete", 0);
    if (ret < 0 || szSpace == nullptr) {
        return ret < 0 ? ret : -1;
    }
    const std::string dev = DeviceOf(szSpace);
    if (dev.empty()) {
        return -1;
    }
    unlink(dev.c_str());
    std::vector<std::string> kept;
    for (const std::string& line : Lines("spaces")) {
        if (line != std::string(szSpace) + " " + dev) {
            kept.push_back(line);
        }
    }
    WriteSpaces(kept);
    return ret;
}

int TENVDrbdNameGet(const char* szSpace, char* szBuf, int cbBuf)
{
    Record({"TENVDrbdNameGet", Str(szSpace), std::to_string(cbBuf)});
    int ret = Result("TENVDrbdNameGet", 0);
    if (ret < 0 || szSpace == nullptr || szBuf == nullptr) {
        return ret < 0 ? ret : -1;
    }
    const std::string dev = DeviceOf(szSpace);
    if (dev.empty() || static_cast<int>(dev.size()) >= cbBuf) {
        return -1;
    }
    memcpy(szBuf, dev.c_str(), dev.size() + 1);
    return ret;
}
