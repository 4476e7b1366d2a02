/*
 * Helpers the LVM functions share: running a shell line and streaming its output, listing a
 * group's volumes through vgs, matching a device against a list, and reading the number in a
 * "/dev/vgN" path.
 */
#include "lvm_internal.h"

#include <cstring>

#include "dev_ident.h"
#include "qvx/run.h"

namespace storage_lvm {

bool ReadLines(const std::string& line, const std::function<void(std::string_view)>& onLine)
{
    qvx::RunOptions opt;
    opt.onLine = onLine;
    qvx::RunResult r = qvx::Run(qvx::ShellLine(line), opt);
    // Success means only that the shell started; the tool's exit status is not looked at.
    return r.start == qvx::RunResult::Start::kRan;
}

int System(const std::string& line) { return qvx::ShellStatus(line); }

bool ForEachGroupPV(const char* szVGPath, const std::function<void(std::string_view)>& onPV)
{
    return ReadLines("/sbin/vgs --noheading -o pv_name " + qvx::ShellWord(szVGPath) + " 2>/dev/null",
                     [&](std::string_view line) {
                         // The tool pads a name to its column's width.
                         const size_t end = line.find_last_not_of(" \t");
                         // Example: "  /dev/md1  " gives end=9, and substr(2, 8) gives "/dev/md1".
                         if (end != std::string_view::npos && end >= 2) {
                             onPV(line.substr(2, end - 1));
                         }
                     });
}

bool InArrays(std::string_view dev, const TLIBSZLIST* pArrays)
{
    for (int i = 0; i < pArrays->nItem; ++i) {
        if (storage_ident::SameDevice(dev, TLIBCSzListGet(pArrays, i))) {
            return true;
        }
    }
    return false;
}

int GroupPathNumber(const char* szPath)
{
    static const char kPrefix[] = "/dev/vg";
    if (szPath == nullptr || strncmp(szPath, kPrefix, sizeof(kPrefix) - 1) != 0) {
        return -1;
    }
    const char* p = szPath + sizeof(kPrefix) - 1;
    long n = 0;
    // Plain "/dev/vg" with no digits is refused.
    if (*p == '\0') {
        return -1;
    }
    for (; *p != '\0'; ++p) {
        // A digit is refused once n exceeds 99999999, so n stays at most 999999999 and fits an
        // int.
        if (*p < '0' || *p > '9' || n > 99999999) {
            return -1;
        }
        n = n * 10 + (*p - '0');
    }
    return static_cast<int>(n);
}

}  // namespace storage_lvm
