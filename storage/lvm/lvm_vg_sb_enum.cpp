/*
 * Builds a linked list of volume-group records from the LVM tools. The group listing is read whole
 * first, then each line becomes a record whose physical and logical volumes are asked of the tool
 * again. A group line that cannot be read skips that group, a group whose physical volumes cannot
 * be read ends the whole enumeration, and a bad volume line only ends that group's volume list.
 * Records are pushed at the head, so the list comes out in reverse listing order.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/info.h"
#include "lvm_internal.h"
#include "qvx/copy_text.h"
#include "qvx/run.h"
#include "storage/lvm.h"
#include "storage_log.h"

namespace {

// Size fields end in the unit letter ("1073741824B").
uint64_t Bytes(std::string_view text) { return strtoull(std::string(text).c_str(), nullptr, 10); }

// The group's physical volumes, one per line after two blanks.
bool ReadPVs(LVM_VG_SB* sb, std::string* cmd)
{
    *cmd = "/sbin/vgs --noheading -o pv_name " + std::string(sb->szPath) + " 2>/dev/null";
    // The command text is kept only for the caller's log. Once a push fails, ok stays false and
    // the short-circuit skips every later push.
    bool ok = true;
    storage_lvm::ForEachGroupPV(sb->szPath, [&](std::string_view pv) {
        ok = ok && TLIBCSzListPush(&sb->pPVList, std::string(pv).c_str()) >= 0;
    });
    // A group with a null or empty PV list counts as unread, as does any failed push.
    return ok && sb->pPVList != nullptr && sb->pPVList->nItem > 0;
}

// The group's logical volumes in output order; a line that cannot be read
// ends the list.
void ReadLVs(LVM_VG_SB* sb)
{
    // --units b --nosuffix gives bare byte counts for Bytes, and '|' is split on along with
    // blanks.
    const char* tail = " -o lv_name,lv_uuid,lv_size --units b --nosuffix --separator '|' 2>/dev/null";
    bool stop = false;
    bool ran = storage_lvm::ReadLines(
        "/sbin/vgs --noheading " + qvx::ShellWord(sb->szPath) + tail, [&](std::string_view line) {
            if (stop) {
                return;
            }
            // n counts every token while only the first three are kept, so a line with fewer than
            // three tokens is refused and extra tokens are ignored.
            std::string_view f[3];
            int n = 0;
            storage_lvm::ForEachToken(line, " \t|", [&](std::string_view t) {
                if (n < 3) {
                    f[n] = t;
                }
                ++n;
            });
            if (n < 3) {
                TLIBC_LOG_ERR("Failed to get lv_name lv_uuid from '%.*s'", static_cast<int>(line.size()), line.data());
                // Once stop is set, each later line returns at once; volumes already pushed stay
                // in the group's list.
                stop = true;
                return;
            }
            LVM_LV_INFO* lv = TENVLVMLVInfoAlloc();
            if (lv == nullptr) {
                TLIBC_LOG_ERR("Failed to alloc lv info for '%.*s'", static_cast<int>(line.size()), line.data());
                stop = true;
                return;
            }
            // A cut name would be another volume's, which a deletion removes.
            if (!qvx::CopyWhole(lv->szName, sizeof(lv->szName), f[0]) ||
                !qvx::CopyWhole(lv->szUUID, sizeof(lv->szUUID), f[1])) {
                TLIBC_LOG_ERR("Failed to get lv_name lv_uuid from '%.*s'", static_cast<int>(line.size()), line.data());
                // The record is freed on its own, before it joins sb->pLVList.
                TENVLVMLVInfoListFree(lv);
                stop = true;
                return;
            }
            // strtoull reads the leading decimal digits: "1073741824" gives 1073741824, and text
            // that starts with no digit gives 0.
            lv->size = Bytes(f[2]);
            // The volume path is the group path, a slash and the name, e.g. "/dev/vg1" and "lv0"
            // give "/dev/vg1/lv0".
            snprintf(lv->szPath, sizeof(lv->szPath), "%s/%s", sb->szPath, lv->szName);
            TENVLVMLVInfoListPush(&sb->pLVList, lv);
        });
    // A tool that cannot be run is only logged; the group is kept with whatever volumes were read.
    if (!ran) {
        TLIBC_LOG_ERR("Failed to do '/sbin/vgs --noheading %s%s'", sb->szPath, tail);
    }
}

}  // namespace

int TENVLVMVGSbEnum(LVM_VG_SB_LIST** ppList)
{
    if (ppList == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Without RAID support no group is listed: the result is 0 and *ppList keeps its value.
    if (!TLIBCConfSupportRaid()) {
        return 0;
    }
    const char* cmd = storage_lvm::kGroupListCommand;
    // The group lines first: each group asks the tool again.
    std::vector<std::string> lines;
    if (!storage_lvm::ReadLines(cmd, [&](std::string_view line) { lines.emplace_back(line); })) {
        TLIBC_LOG_ERR("Failed to do '%s'", cmd);
        return -1;
    }
    LVM_VG_SB_LIST* list = nullptr;
    int count = 0;
    for (const std::string& line : lines) {
        LVM_VG_SB* sb = TENVLVMVGSbAlloc();
        if (sb == nullptr) {
            TLIBC_LOG_ERR("Failed to calloc for '%s', errno=%m", line.c_str());
            TENVLVMVGSbListFree(list);
            return -1;
        }
        // Tokens are taken in order as name, UUID, size, free size and extent size; tokens past
        // the fifth are counted and ignored.
        std::string_view f[5];
        int n = 0;
        storage_lvm::ForEachToken(line, " \t|", [&](std::string_view t) {
            if (n < 5) {
                f[n] = t;
            }
            ++n;
        });
        // A name or UUID that does not fit is a line that cannot be read: cut,
        // it could be another group's.
        if (n < 5 || !qvx::CopyWhole(sb->szName, sizeof(sb->szName), f[0]) ||
            !qvx::CopyWhole(sb->szUUID, sizeof(sb->szUUID), f[1])) {
            TLIBC_LOG_ERR("Failed to get lv_name lv_uuid from '%s'", line.c_str());
            TENVLVMVGSbFree(sb);
            // Only this group is dropped; the list built so far goes on.
            continue;
        }
        sb->size = Bytes(f[2]);
        sb->freeSize = Bytes(f[3]);
        sb->extentSize = Bytes(f[4]);
        snprintf(sb->szPath, sizeof(sb->szPath), "/dev/%s", sb->szName);
        std::string pvCmd;
        if (!ReadPVs(sb, &pvCmd)) {
            // A group whose physical volumes cannot be named cannot be judged.
            TLIBC_LOG_ERR("Failed to get pv by doing '%s'", pvCmd.c_str());
            TENVLVMVGSbFree(sb);
            // Records already listed are freed too, so the caller gets -1 and *ppList is left
            // untouched.
            TENVLVMVGSbListFree(list);
            return -1;
        }
        ReadLVs(sb);
        // A failed node allocation skips this group instead of ending the enumeration, so the
        // count can be lower than the number of listed groups.
        auto* node = static_cast<LVM_VG_SB_LIST*>(calloc(1, sizeof(LVM_VG_SB_LIST)));
        if (node == nullptr) {
            TENV_LOG_DEBUG("Failed to calloc, errno=%m");
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            TENVLVMVGSbFree(sb);
            continue;
        }
        node->pSb = sb;
        node->next = list;
        list = node;
        ++count;
    }
    // *ppList is written only when at least one group was listed; on 0 it keeps the caller's
    // value.
    if (count > 0) {
        *ppList = list;
    }
    return count;
}
