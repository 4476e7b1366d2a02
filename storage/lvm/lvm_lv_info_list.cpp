/*
 * Allocation, copying, freeing and appending for the singly linked LVM_LV_INFO list, whose nodes
 * come from calloc and go back through free. Dup copies each node whole and links the copies into
 * a new chain.
 */
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "storage/lvm.h"

LVM_LV_INFO* TENVLVMLVInfoAlloc()
{
    auto* p = static_cast<LVM_LV_INFO*>(calloc(1, sizeof(LVM_LV_INFO)));
    if (p == nullptr) {
        TLIBC_LOG_ERR("Failed to alloc lv info, errno=%m");
    }
    return p;
}

LVM_LV_INFO* TENVLVMLVInfoListDup(const LVM_LV_INFO* pList)
{
    LVM_LV_INFO* head = nullptr;
    LVM_LV_INFO** tail = &head;
    for (const LVM_LV_INFO* p = pList; p != nullptr; p = p->next) {
        LVM_LV_INFO* copy = TENVLVMLVInfoAlloc();
        if (copy == nullptr) {
            // A half copy would look like a group with fewer volumes.
            TENVLVMLVInfoListFree(head);
            return nullptr;
        }
        memcpy(copy, p, sizeof(*copy));
        // memcpy also copied the source's next pointer; it is reset so the new tail ends the
        // chain.
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
    }
    return head;
}

void TENVLVMLVInfoListFree(LVM_LV_INFO* pList)
{
    while (pList != nullptr) {
        LVM_LV_INFO* next = pList->next;
        free(pList);
        pList = next;
    }
}

int TENVLVMLVInfoListPush(LVM_LV_INFO** ppList, LVM_LV_INFO* pInfo)
{
    if (ppList == nullptr || pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // Push walks to the end on every call. pInfo's own next is kept, so a chain passed in is
    // appended whole.
    LVM_LV_INFO** tail = ppList;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = pInfo;
    return 0;
}
