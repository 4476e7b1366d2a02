// Space and LVM records: lists keep their order, copies are whole or nothing,
// and a volume group or array list shared by the records of one space list
// is released exactly once (ASan reports a double free or a leak).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/err.h"
#include "storage/lvm.h"
#include "storage/space.h"

namespace {

LVM_LV_INFO* Lv(const char* name)
{
    LVM_LV_INFO* lv = TENVLVMLVInfoAlloc();
    EXPECT_NE(lv, nullptr);
    snprintf(lv->szName, sizeof(lv->szName), "%s", name);
    return lv;
}

std::vector<std::string> Names(const LVM_LV_INFO* p)
{
    std::vector<std::string> out;
    for (; p != nullptr; p = p->next) {
        out.emplace_back(p->szName);
    }
    return out;
}

TEST(LvmRecords, LvListPushAppendsAndDupCopiesWhole)
{
    LVM_LV_INFO* list = nullptr;
    for (const char* n : {"lv", "iscsi_0", "iscsi_1"}) {
        ASSERT_EQ(TENVLVMLVInfoListPush(&list, Lv(n)), 0);
    }
    list->next->size = 4096;
    LVM_LV_INFO* copy = TENVLVMLVInfoListDup(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(copy), (std::vector<std::string>{"lv", "iscsi_0", "iscsi_1"}));
    EXPECT_EQ(copy->next->size, 4096U);
    EXPECT_NE(copy, list);
    EXPECT_EQ(TENVLVMLVInfoListDup(nullptr), nullptr);
    TENVLVMLVInfoListFree(list);
    TENVLVMLVInfoListFree(copy);
    EXPECT_EQ(TENVLVMLVInfoListPush(nullptr, nullptr), -1);
}

TEST(LvmRecords, PvNodesGoInFront)
{
    LVM_PV_SB_LIST* list = nullptr;
    for (const char* n : {"/dev/md2", "/dev/md3"}) {
        auto* sb = static_cast<LVM_PV_SB*>(calloc(1, sizeof(LVM_PV_SB)));
        snprintf(sb->szName, sizeof(sb->szName), "%s", n);
        ASSERT_EQ(TENVLVMPVSbListPush(&list, sb), 0);
    }
    EXPECT_STREQ(list->pSb->szName, "/dev/md3");
    EXPECT_STREQ(list->next->pSb->szName, "/dev/md2");
    TENVLVMPVSbListFree(list);
}

TEST(LvmRecords, VgSbListFreesGroupsWithTheirLists)
{
    LVM_VG_SB* sb = TENVLVMVGSbAlloc();
    ASSERT_NE(sb, nullptr);
    ASSERT_NE(sb->pPVList, nullptr);
    ASSERT_EQ(TLIBCSzListPush(&sb->pPVList, "/dev/md2"), 0);
    ASSERT_EQ(TENVLVMLVInfoListPush(&sb->pLVList, Lv("lv")), 0);
    auto* node = static_cast<LVM_VG_SB_LIST*>(calloc(1, sizeof(LVM_VG_SB_LIST)));
    node->pSb = sb;
    TENVLVMVGSbListFree(node);
}

// Three records share one volume group and one array list, the way
// enumeration hands out a pool's volumes: the first holder counts 1, each
// further one adds one.
TEST(SpaceRecords, SharedGroupAndArraysFreedOnceAfterThreeHolders)
{
    LVM_VG_INFO* vg = TENVLVMVGInfoAlloc();
    ASSERT_NE(vg, nullptr);
    ASSERT_NE(vg->pPVList, nullptr);
    ASSERT_EQ(TENVLVMLVInfoListPush(&vg->pLVList, Lv("lv")), 0);
    RAID_LIST* arrays = nullptr;
    ASSERT_EQ(TENVRAIDListPush(&arrays, TENVRAIDInfoAlloc()), 0);

    SPACE_INFO* list = nullptr;
    for (int i = 0; i < 3; ++i) {
        SPACE_INFO* s = TENVSpaceInfoAlloc();
        ASSERT_NE(s, nullptr);
        s->pVGInfo = vg;
        s->pRaidList = arrays;
        ASSERT_EQ(TENVSpaceInfoPush(&list, s), 0);
        if (i > 0) {
            ++vg->refCount;
            ++arrays->refCount;
        } else {
            vg->refCount = 1;
        }
    }
    EXPECT_EQ(list->next->next->pVGInfo, vg);
    EXPECT_EQ(list->next->next->next, nullptr);
    TENVSpaceInfoListFree(list);
    TENVSpaceInfoListFree(nullptr);
}

TEST(SpaceRecords, PushRefusesNullWithBadParam)
{
    TLIBCErrSetCode(0);
    SPACE_INFO* list = nullptr;
    EXPECT_EQ(TENVSpaceInfoPush(&list, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    SPACE_INFO* s = TENVSpaceInfoAlloc();
    EXPECT_EQ(TENVSpaceInfoPush(nullptr, s), -1);
    free(s);
}

}  // namespace
