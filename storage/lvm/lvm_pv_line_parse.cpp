#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/err.h"
#include "lvm_internal.h"
#include "qvx/copy_text.h"
#include "storage/lvm.h"

int TENVLVMPVLineParse(const char* szLine, LVM_PV_SB* pSb)
{
    if (szLine == nullptr || pSb == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    std::string_view line(szLine);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // The tool puts two blanks in front of every line.
    line.remove_prefix(line.size() < 2 ? line.size() : 2);
    std::string_view field[4];
    for (int i = 0; i < 4; ++i) {
        size_t bar = i < 3 ? line.find('|') : std::string_view::npos;
        field[i] = line.substr(0, bar);
        line.remove_prefix(bar == std::string_view::npos ? line.size() : bar + 1);
    }
    // What the line names is removed by the clean-up: a field that does not
    // fit stays empty, which names nothing, rather than cut to another name.
    qvx::CopyWhole(pSb->szName, sizeof(pSb->szName), field[0]);
    pSb->szVGPath[0] = '\0';
    if (field[1].substr(0, 2) == "vg") {
        std::string path = "/dev/" + std::string(field[1]);
        qvx::CopyWhole(pSb->szVGPath, sizeof(pSb->szVGPath), path);
    }
    qvx::CopyWhole(pSb->szVGUUID, sizeof(pSb->szVGUUID), field[2]);
    pSb->pvCount = atoi(std::string(field[3]).c_str());
    return 0;
}
