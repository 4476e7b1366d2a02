/*
 * Lists internal volumes as TENVVOLINFOLIST nodes sorted by volume number. InternalVolumes makes
 * one node per volume space, passing szOnlyPath as the filter's reference, and stops after the
 * first node with bFirstOnly. It collects the nodes' paths, reads file-system info for all of them
 * in one call, and fills each node's size, type and writability. TENVMountVolInfoEnum calls it
 * with no path and returns NULL on failure.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "storage/fs.h"
#include "storage/space.h"
#include "storage/volume.h"
#include "volume_internal.h"

namespace {

// Frees the space list on every return path of InternalVolumes.
struct SpaceListHolder {
    SPACE_INFO* p = nullptr;
    ~SpaceListHolder() { TENVSpaceInfoListFree(p); }
};

// The list sorted by volume number; equal numbers keep their order.
TENVVOLINFOLIST* SortByNumber(TENVVOLINFOLIST* list)
{
    std::vector<TENVVOLINFOLIST*> nodes;
    for (TENVVOLINFOLIST* n = list; n != nullptr; n = n->next) {
        nodes.push_back(n);
    }
    // Volume numbers 3, 1, 3 become 1, 3, 3, with the two 3s in their earlier list order.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const TENVVOLINFOLIST* a, const TENVVOLINFOLIST* b) { return a->volNum < b->volNum; });
    TENVVOLINFOLIST* head = nullptr;
    // Relinking from the back leaves the smallest number at the head and NULL after the last node.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        (*it)->next = head;
        head = *it;
    }
    return head;
}

// Size, type and writability of the file system mounted at the node's path.
void FillMounted(const SPACE_INFO* space, const FS_INFO* fs, TENVVOLINFOLIST* node)
{
    // An unmounted path keeps calloc's zero for mounted, sizes and writable.
    if (fs == nullptr) {
        node->fsType = FS_TYPE_UNKNOWN;
        return;
    }
    node->mounted = 1;
    node->ullAvailBytes = fs->ullAvailBytes;
    node->ullTotalBytes = fs->ullTotalBytes;
    node->fsType = fs->fsType;
    node->writable = (SPACEIStatusAbnormal(space) == 0 && fs->access == FS_ACCESS_RW) ? 1 : 0;
}

}  // namespace

namespace qvx::storage {

int InternalVolumes(int bFirstOnly, const char* szOnlyPath, TENVVOLINFOLIST** ppList)
{
    *ppList = nullptr;
    SpaceListHolder spaces;
    const int32_t typeMask = SPACE_TYPE_VOLUME;
    const SPACE_FILTER filter = {.szReference = szOnlyPath, .pTypeMask = &typeMask};
    if (TENVSpaceInfoEnum(&filter, &spaces.p) < 0) {
        TLIBC_LOG_ERR("failed to enum volume info");
        return -1;
    }
    // Nodes first, then one read of the mount table for all of them.
    TENVVOLINFOLIST* list = nullptr;
    std::vector<std::pair<const SPACE_INFO*, TENVVOLINFOLIST*>> made;
    qvx::SzList paths(512);
    for (const SPACE_INFO* s = spaces.p; s != nullptr; s = s->next) {
        auto* node = static_cast<TENVVOLINFOLIST*>(calloc(1, sizeof(TENVVOLINFOLIST)));
        VOL_NUM_INFO num{};
        if (node == nullptr || !paths) {
            TLIBC_LOG_ERR("Failed to calloc, errno=%m");
            free(node);
            TENVVolInfoListFree(list);
            return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
        }
        // The node joins the list before its fields are set, so any later failure frees it with
        // the rest.
        node->next = list;
        list = node;
        if (TENVVolumePathTypeGet(s->szReference, &num) < 1) {
            TLIBC_LOG_ERR("Failed to parse volume path: %s", s->szReference);
            TENVVolInfoListFree(list);
            return -1;
        }
        node->volNum = num.volNum;
        node->volType = num.volType;
        node->containerType = s->containerType;
        qvx::CopyText(node->szVolPath, s->szReference);
        qvx::CopyText(node->szName, s->szTopDev[0] != '\0' ? s->szTopDev : s->szPath);
        if (TLIBCSzListPush(paths.addr(), s->szReference) < 0) {
            TENVVolInfoListFree(list);
            return -1;
        }
        made.emplace_back(s, node);
        if (bFirstOnly) {
            break;
        }
    }
    FS_INFO** raw = nullptr;
    // With no spaces there is no call. A non-positive result leaves every node unmounted, and the
    // array index matches the order in made.
    const int nFS = made.empty() ? 0 : FSInfoGetAll(paths.get(), &raw);
    qvx::Malloced<FS_INFO*> fs(raw);
    for (size_t i = 0; i < made.size(); ++i) {
        FS_INFO* info = nFS > 0 ? fs.get()[i] : nullptr;
        FillMounted(made[i].first, info, made[i].second);
        // Each FS_INFO is freed once used; fs frees the array itself.
        FSInfoFree(info);
    }
    *ppList = SortByNumber(list);
    return 0;
}

}  // namespace qvx::storage

TENVVOLINFOLIST* TENVMountVolInfoEnum(int bFirstOnly)
{
    TENVVOLINFOLIST* list = nullptr;
    return qvx::storage::InternalVolumes(bFirstOnly, nullptr, &list) == 0 ? list : nullptr;
}
