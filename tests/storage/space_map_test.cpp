// Reading the space map: maps written by the sim's own encoder in the
// storage manager's format, hand-written maps with unknown, over-long or
// misplaced parts, and the profile's map on both kinds of appliance.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "space.h"
#include "storage/space_map.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::SpaceSim;

// Scratch map path; every case rewrites it before parsing, so a parse never sees an earlier case's
// content.
const char kMap[] = "/tmp/space/test_map.xml";

// One space as a line: path, type, reference, pool path; its arrays
// (path=level=uuid); its volume group (name path uuid designed status sizes,
// physical volumes) and logical volumes (kind name path mapper reference).
std::string Describe(const SPACE_INFO* s)
{
    // The type is printed as its number and the pool path follows the reference, so one string
    // comparison checks every field the parser filled.
    std::string d = std::string(s->szPath) + " t" + std::to_string(s->type) + " ref=" + s->szReference +
                    " pool=" + s->szPoolPath + " raids:";
    // Arrays print in list order, so an expected line also pins the order the parser kept, such as
    // /dev/md8 before /dev/md9.
    for (const RAID_LIST* r = s->pRaidList; r != nullptr; r = r->next) {
        d += std::string(" ") + r->pInfo->szDevPath + "=" + std::to_string(r->pInfo->level) + "=" + r->pInfo->szUUID;
    }
    // Spaces without a volume group end after the arrays; the group part is added only when
    // pVGInfo is set.
    if (const LVM_VG_INFO* vg = s->pVGInfo) {
        d += std::string(" vg: ") + vg->szName + " " + vg->szPath + " " + vg->szUUID + " " +
             std::to_string(vg->designedPVCount) + " " + std::to_string(vg->status) + " " +
             std::to_string(vg->totalSize) + "/" + std::to_string(vg->freeSize) + "/" + std::to_string(vg->extentSize) +
             " pvs:";
        // Reads pPVList without a null check, so every group the parser returns must carry a
        // physical-volume list; an empty one prints 'pvs:' with nothing after it.
        for (int i = 0; i < vg->pPVList->nItem; ++i) {
            d += std::string(" ") + TLIBCSzListGet(vg->pPVList, i);
        }
        d += " lvs:";
        // Each logical volume prints kind, name, device path, mapper path and the reference it
        // serves, e.g. 1,volume_4,/dev/vg2/volume_4,/dev/mapper/vg2-volume_4,/volume4.
        for (const LVM_LV_INFO* lv = vg->pLVList; lv != nullptr; lv = lv->next) {
            d += " " + std::to_string(lv->kind) + "," + lv->szName + "," + lv->szPath + "," + lv->szMapperPath + "," +
                 lv->szReference;
        }
    }
    return d;
}

using SpaceList = std::unique_ptr<SPACE_INFO, decltype(&TENVSpaceInfoListFree)>;

// Parses the map; the result and a line per space.
int Parse(const char* path, std::vector<std::string>* lines)
{
    // Starts as a non-null sentinel, so a parse returning 0 must itself write nullptr; a parser
    // that left the pointer alone would fail the check below.
    SPACE_INFO* raw = reinterpret_cast<SPACE_INFO*>(1);
    int n = TENVSpaceMapFileParse(path, &raw);
    // Ownership is taken only for results of 0 and above; on -1 raw may still hold the sentinel
    // and must not be freed.
    SpaceList list(n >= 0 ? raw : nullptr, TENVSpaceInfoListFree);
    lines->clear();
    for (const SPACE_INFO* s = list.get(); s != nullptr; s = s->next) {
        lines->push_back(Describe(s));
    }
    // With zero spaces the parser must hand back an empty list, not leave the output untouched.
    if (n == 0) {
        EXPECT_EQ(raw, nullptr);
    }
    return n;
}

class SpaceMapTest : public ApplianceTest {};

TEST_F(SpaceMapTest, EverySpaceKindFromTheEncoder)
{
    // Each space line opens a space that the raid, lvm, volume and iscsitrg lines after it fill:
    // one space of each reference kind, plus two spaces backed by volume groups.
    SpaceSim::Map(kMap, R"(
space /dev/md3 /volume2
raid /dev/md3 U3 raid10 1.2
volume /volume2 /dev/md3
space /dev/md4 iqn.2026-12.com.qvx:lun4
raid /dev/md4 U4 raid5+spare 1.2
iscsitrg iqn.2026-12.com.qvx:lun4 /dev/md4
space /dev/md5 @ssd_cache:5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d
raid /dev/md5 U5 raid1 1.2
space /dev/md6 @unused
raid /dev/md6 U6 raid0 1.2
space /dev/vg1/lv /volume3
lvm /dev/vg1 VGU1 1 normal 1000 500 4194304
raid /dev/md7 U7 raid6 1.2
volume /volume3 /dev/vg1/lv
space /dev/vg2 @storage_pool
lvm /dev/vg2 VGU2 2 crashed 18446744073709551615 10 4096
raid /dev/md8 U8 linear 1.2
raid /dev/md9 U9 raid1 1.2
volume /volume4 /dev/vg2/volume_4
volume /volume5 /dev/vg2/volume_5
iscsitrg iqn.lun-0 /dev/vg2/iscsi_0
)");
    std::vector<std::string> got;
    // Six space lines give six spaces; ASSERT stops here rather than comparing a short list.
    ASSERT_EQ(Parse(kMap, &got), 6);
    // Traced values: raid1 reads back as level 2, raid10 as 16, raid5+spare as 4, raid0 as 1,
    // raid6 as 8 and linear as 32; a volume reference gives type 1, iSCSI 2, a storage pool 4, an
    // SSD cache 8 and @unused 16; status 'normal' gives 1 and 'crashed' 0; the SSD cache reference
    // keeps only what follows '@ssd_cache:', and the largest 64-bit total size comes back
    // unchanged.
    std::vector<std::string> want = {
        "/dev/md3 t1 ref=/volume2 pool=/dev/md3 raids: /dev/md3=16=U3",
        "/dev/md4 t2 ref=iqn.2026-12.com.qvx:lun4 pool=/dev/md4 raids: /dev/md4=4=U4",
        "/dev/md5 t8 ref=5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d pool=/dev/md5 raids: /dev/md5=2=U5",
        "/dev/md6 t16 ref=@unused pool=/dev/md6 raids: /dev/md6=1=U6",
        "/dev/vg1/lv t1 ref=/volume3 pool=/dev/vg1/lv raids: /dev/md7=8=U7 vg: vg1 /dev/vg1 VGU1 1 1 "
        "1000/500/4194304 pvs: /dev/md7 lvs:",
        "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids: /dev/md8=32=U8 /dev/md9=2=U9 vg: vg2 /dev/vg2 VGU2 2 0 "
        "18446744073709551615/10/4096 pvs: /dev/md8 /dev/md9 lvs: "
        "1,volume_4,/dev/vg2/volume_4,/dev/mapper/vg2-volume_4,/volume4 "
        "1,volume_5,/dev/vg2/volume_5,/dev/mapper/vg2-volume_5,/volume5 "
        "2,iscsi_0,/dev/vg2/iscsi_0,/dev/mapper/vg2-iscsi_0,iqn.lun-0",
    };
    EXPECT_EQ(got, want);
}

// Each map holds one space with one odd part, and only that part is dropped or cut. For the
// over-long case, '/dev/' plus 300 characters keeps its first 127 characters, the reference keeps
// 256 and the UUID 63, and the pool path copies the cut space path.
TEST_F(SpaceMapTest, OddAndCorruptElementsDropOnlyThemselves)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case {
        const char* name;
        std::string xml;
        std::string want;  // the one space read
    } cases[] = {
        {"an unknown raid attribute drops the array",
         "<spaces><space path='/dev/md3' reference='/volume2'><device>"
         "<raid path='/dev/md3' uuid='U3' level='raid1' speed='fast'/></device></space></spaces>",
         "/dev/md3 t1 ref=/volume2 pool=/dev/md3 raids:"},
        {"an unknown volume-group attribute drops it and the pool's volumes",
         "<spaces><space path='/dev/vg2' reference='@storage_pool'><device><lvm path='/dev/vg2' colour='red'>"
         "<raids><raid path='/dev/md8' uuid='U8' level='raid1'/></raids></lvm></device>"
         "<reference><volumes><volume path='/volume4' dev_path='/dev/vg2/volume_4'/></volumes></reference>"
         "</space></spaces>",
         "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids:"},
        {"a volume group path outside /dev",
         "<spaces><space path='/dev/vg2' reference='@storage_pool'><device><lvm path='/tmp/vg2'/></device>"
         "</space></spaces>",
         "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids:"},
        {"a volume group without a path, and so its volumes",
         "<spaces><space path='/dev/vg2' reference='@storage_pool'><device><lvm uuid='V'/></device>"
         "<reference><volumes><volume path='/volume4' dev_path='/dev/vg2/volume_4'/></volumes></reference>"
         "</space></spaces>",
         "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids:"},
        {"an unknown volume attribute keeps the reference",
         "<spaces><space path='/dev/md3' reference='/volume2'><reference>"
         "<volume path='/volume9' dev_path='/dev/md3' size='1'/></reference></space></spaces>",
         "/dev/md3 t1 ref=/volume2 pool=/dev/md3 raids:"},
        {"a pool's reference before its device",
         "<spaces><space path='/dev/vg2' reference='@storage_pool'><reference><volumes>"
         "<volume path='/volume4' dev_path='/dev/vg2/volume_4'/></volumes></reference><device>"
         "<lvm path='/dev/vg2' uuid='V'/></device></space></spaces>",
         "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids: vg: vg2 /dev/vg2 V 0 0 0/0/0 pvs: lvs:"},
        {"a logical volume without a device path",
         "<spaces><space path='/dev/vg2' reference='@storage_pool'><device><lvm path='/dev/vg2' uuid='V'/>"
         "</device><reference><iscsitrgs><iscsitrg path='iqn.x' dev_path='iscsi_0'/></iscsitrgs></reference>"
         "</space></spaces>",
         "/dev/vg2 t4 ref=@storage_pool pool=/dev/vg2 raids: vg: vg2 /dev/vg2 V 0 0 0/0/0 pvs: lvs:"},
        {"a volume of an SSD cache",
         "<spaces><space path='/dev/md5' reference='@ssd_cache:U2'><reference><iscsitrgs>"
         "<iscsitrg path='iqn.x' dev_path='/dev/md5'/></iscsitrgs></reference></space></spaces>",
         "/dev/md5 t8 ref=U2 pool=/dev/md5 raids:"},
        {"a direct volume makes an iSCSI space a volume",
         "<spaces><space path='/dev/md4' reference='iqn.x'><reference><volume path='/volume7' dev_path='/dev/md4'/>"
         "</reference></space></spaces>",
         "/dev/md4 t1 ref=/volume7 pool=/dev/md4 raids:"},
        {"an SSD cache without its UUID", "<spaces><space path='/dev/md5' reference='@ssd_cache'/></spaces>",
         "/dev/md5 t8 ref= pool=/dev/md5 raids:"},
        {"unknown and empty levels",
         "<spaces><space path='/dev/md3' reference='/volume2'><device><raid path='/dev/md3' uuid='U3' level='raid7'/>"
         "</device></space></spaces>",
         "/dev/md3 t1 ref=/volume2 pool=/dev/md3 raids: /dev/md3=0=U3"},
        {"over-long attributes are cut to their fields",
         "<spaces><space path='/dev/" + std::string(300, 'p') + "' reference='/volume" + std::string(300, 'r') +
             "'><device><raid path='/dev/md3' uuid='" + std::string(100, 'u') + "' level='raid1'/></device>" +
             "</space></spaces>",
         "/dev/" + std::string(122, 'p') + " t1 ref=/volume" + std::string(249, 'r') + " pool=/dev/" +
             std::string(122, 'p') + " raids: /dev/md3=2=" + std::string(63, 'u')},
        {"text, comments and unknown elements are skipped",
         "<spaces>text<!-- note --><disk/><space path='/dev/md3' reference='/volume2' colour='red'>\n\t<device>"
         "<!-- c --><foo/><raid path='/dev/md3' uuid='U3' level='raid1'/></device></space></spaces>",
         "/dev/md3 t1 ref=/volume2 pool=/dev/md3 raids: /dev/md3=2=U3"},
        {"entities are never substituted nor loaded",
         "<!DOCTYPE spaces [<!ENTITY e 'XX'><!ENTITY f SYSTEM 'file:///etc/passwd'>]>"
         "<spaces>&f;<space path='/dev/md3' reference='/volume&e;'>&f;</space></spaces>",
         "/dev/md3 t1 ref=/volume pool=/dev/md3 raids:"},
    };
    // The cases share kMap and the syslog; SCOPED_TRACE names the case in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(kMap, head + c.xml));
        std::vector<std::string> got;
        // Exactly one space for every case: a bad part never costs the whole space or the file.
        EXPECT_EQ(Parse(kMap, &got), 1);
        EXPECT_EQ(got, std::vector<std::string>{c.want});
    }
    // The syslog collects the messages of all cases; each listed message must appear somewhere in
    // it, without being tied to one case.
    std::string log = SyslogText();
    for (const char* line : {"Unknown attr: 'speed'", "Unknown attr: 'colour'", "Bad vg path: /tmp/vg2",
                             "<reference> SHOULD not be in front of <devices>", "not lv path: iscsi_0",
                             "not iscsitrg tag", "bad parameters: raid_level='raid7'"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// A missing map counts as zero spaces, while broken, empty or wrongly rooted content, a file under
// another name and a null output pointer all give -1.
TEST_F(SpaceMapTest, MissingBrokenAndRefusedFiles)
{
    std::vector<std::string> got;
    EXPECT_EQ(Parse("/tmp/space/none.xml", &got), 0);
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not XML", "spaces"},
        {"cut short", "<spaces><space path='/dev/md2'"},
        {"an empty file", ""},
        {"another root", "<space path='/dev/md2' reference='/volume1'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(kMap, c.text));
        EXPECT_EQ(Parse(kMap, &got), -1);
    }
    // Of the failures above, only the wrong-root case is checked in the log; its message names the
    // root tag it found.
    EXPECT_NE(SyslogText().find("Bad root tag name space"), std::string::npos);
    // Content that is valid under kMap is refused here, so the parser judges the file name as well
    // as the content.
    WriteFile("/tmp/space/map.txt", "<spaces/>");
    EXPECT_EQ(Parse("/tmp/space/map.txt", &got), -1);
    // Called directly, because Parse always passes a pointer.
    EXPECT_EQ(TENVSpaceMapFileParse(kMap, nullptr), -1);
    // An empty root is a valid map of zero spaces; after the failures above, this also shows that
    // kMap is accepted again.
    WriteFile(kMap, "<spaces/>");
    EXPECT_EQ(Parse(kMap, &got), 0);
}

class StorageProfileSpaceMapTest : public ApplianceTest {};

// The map the appliance's storage manager left for the data space.
TEST_F(StorageProfileSpaceMapTest, DataSpace)
{
    std::vector<std::string> got;
    // Reads the appliance's own map file rather than the scratch one, so the expected line depends
    // on the profile.
    ASSERT_EQ(Parse(SPACE_MAP_FILE, &got), 1);
    // On flash6 the data space is a plain partition with no arrays; on the other profiles it is
    // /dev/md2 on one array of level 2, which reads back as raid1 in the encoder test.
    if (Profile() == "flash6") {
        EXPECT_EQ(got, std::vector<std::string>{"/dev/sda3 t1 ref=/volume1 pool=/dev/sda3 raids:"});
    } else {
        EXPECT_EQ(got, std::vector<std::string>{"/dev/md2 t1 ref=/volume1 pool=/dev/md2 raids: "
                                                "/dev/md2=2=5e6f7081:92a3b4c5:d6e7f809:1a2b3c4d"});
    }
}

}  // namespace
