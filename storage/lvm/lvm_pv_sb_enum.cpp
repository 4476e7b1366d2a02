/*
 * Lists every physical volume pvs shows, one LVM_PV_SB per output line, and returns how many there
 * are.
 */
#include <cstdlib>

#include "core/err.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

int TENVLVMPVSbEnum(LVM_PV_SB_LIST** ppList)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    const char* cmd = "/sbin/pvs --noheading -o pv_name,vg_name,vg_uuid,pv_count --separator \"|\" 2>/dev/null";
    LVM_PV_SB_LIST* list = nullptr;
    int count = 0;
    bool failed = false;
    bool ran = storage_lvm::ReadLines(cmd, [&](std::string_view line) {
        // Lines under two characters are skipped, and the parser's result is not checked.
        if (failed || line.size() < 2) {
            return;
        }
        auto* sb = static_cast<LVM_PV_SB*>(calloc(1, sizeof(LVM_PV_SB)));
        if (sb == nullptr) {
            TLIBC_LOG_ERR("Failed to calloc, errno=%m");
            failed = true;
            return;
        }
        TENVLVMPVLineParse(std::string(line).c_str(), sb);
        // Push puts each node first, so the list runs opposite to pvs's order.
        if (TENVLVMPVSbListPush(&list, sb) != 0) {
            free(sb);
            failed = true;
            return;
        }
        ++count;
    });
    if (!ran) {
        TLIBC_LOG_ERR("Failed to do '%s'", cmd);
        failed = true;
    }
    // On any failure the partial list is freed and *ppList is left untouched.
    if (failed) {
        TENVLVMPVSbListFree(list);
        return -1;
    }
    *ppList = list;
    return count;
}
