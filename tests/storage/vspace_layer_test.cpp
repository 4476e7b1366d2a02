// The layer status file: its entries, lines, lookups, lock and archive.
#include <cstdlib>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "at_once.h"
#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "storage/err.h"
#include "storage/vspace_layer.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::ChildHolder;

const char kStatus[] = "/tmp/vspace_layer.status";
const char kArchive[] = "/etc/space/vspace_layer.conf";

std::string Value(const TLIBSZHASH* h, const char* key)
{
    const char* v = TLIBCSzHashGetValue(h, key);
    return v != nullptr ? v : "<none>";
}

std::vector<std::string> ListText(const VSPACE_LAYER_ENTRY* e)
{
    std::vector<std::string> out;
    for (; e != nullptr; e = e->next) {
        out.push_back(std::to_string(e->type) + " " + e->szName + "=" + e->szValue);
    }
    return out;
}

class VSpaceLayerTest : public ApplianceTest {};

TEST_F(VSpaceLayerTest, EntryParse)
{
    struct Case {
        const char* entry;
        int ret;
        std::vector<std::string> list;  // handed out only when every item parsed
        std::vector<std::pair<const char*, const char*>> hash;
    } cases[] = {
        {"SPACE:/dev/md2,HA:/dev/drbd0,SNAPSHOT_ORG:/dev/mapper/org,FCACHE:/dev/mapper/fc,REFERENCE:/volume1",
         0,
         {"-1 SPACE=/dev/md2", "4 HA=/dev/drbd0", "2 SNAPSHOT_ORG=/dev/mapper/org", "1 FCACHE=/dev/mapper/fc",
          "-1 REFERENCE=/volume1"},
         {{"SPACE", "/dev/md2"}, {"FCACHE", "/dev/mapper/fc"}, {"REFERENCE", "/volume1"}}},
        // The name ends at the first ':'; unknown names are kept, typed -1.
        {"SPACE:/dev/vg1/lv:0,OTHER:x,REFERENCE:",
         0,
         {"-1 SPACE=/dev/vg1/lv:0", "-1 OTHER=x", "-1 REFERENCE="},
         {{"SPACE", "/dev/vg1/lv:0"}, {"OTHER", "x"}, {"REFERENCE", ""}}},
        // An item without ':' ends the parsing; the hash keeps what came before.
        {"SPACE:/dev/md2,FCACHE,REFERENCE:/volume1", -1, {}, {{"SPACE", "/dev/md2"}, {"REFERENCE", "<none>"}}},
        {"SPACE:/dev/md2,,REFERENCE:/volume1", -1, {}, {{"SPACE", "/dev/md2"}, {"REFERENCE", "<none>"}}},
        {"", -1, {}, {{"SPACE", "<none>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        qvx::SzHash hash(1024);
        VSPACE_LAYER_ENTRY* list = nullptr;
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVVSpaceLayerEntryParse(c.entry, hash.addr(), &list), c.ret);
        EXPECT_EQ(ListText(list), c.list);
        for (const auto& [key, value] : c.hash) {
            EXPECT_EQ(Value(hash.get(), key), value) << key;
        }
        if (c.ret != 0) {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_FORMAT);
        }
        TENVVSpaceLayerEntryFree(list);
    }
    // Either form alone; a NULL text or a hash address without a hash is refused.
    EXPECT_EQ(TENVVSpaceLayerEntryParse("SPACE:/dev/md2", nullptr, nullptr), 0);
    TLIBSZHASH* none = nullptr;
    for (int ret : {TENVVSpaceLayerEntryParse(nullptr, nullptr, nullptr),
                    TENVVSpaceLayerEntryParse("SPACE:/dev/md2", &none, nullptr)}) {
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
}

TEST_F(VSpaceLayerTest, EntryToStrOrdersTheStackAndSkipsEmptyItems)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> items;
        const char* entry;  // NULL: none
    } cases[] = {
        {{{"REFERENCE", "/volume1"},
          {"FCACHE", "/dev/fc"},
          {"UUID", "u"},
          {"HA", "/dev/drbd0"},
          {"SPACE", "/dev/md2"},
          {"SNAPSHOT_ORG", "/dev/org"}},
         "SPACE:/dev/md2,HA:/dev/drbd0,SNAPSHOT_ORG:/dev/org,FCACHE:/dev/fc,REFERENCE:/volume1"},
        {{{"SPACE", "/dev/md2"}, {"HA", ""}, {"REFERENCE", "/volume1"}}, "SPACE:/dev/md2,REFERENCE:/volume1"},
        {{{"FCACHE", "/dev/fc"}}, "FCACHE:/dev/fc"},
        {{}, nullptr},
        // A value the line cannot carry would add items or lines of its own.
        {{{"SPACE", "/dev/md2"}, {"REFERENCE", "iqn.lun,FCACHE:/dev/md3"}}, nullptr},
        {{{"SPACE", "/dev/md2"}, {"REFERENCE", "/volume1\nu2=\"SPACE:/dev/md3"}}, nullptr},
    };
    for (const Case& c : cases) {
        qvx::SzHash hash(1024);
        for (const auto& [k, v] : c.items) {
            ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), k, v), 0);
        }
        qvx::Malloced<char> entry(TENVVSpaceLayerEntryToStr(hash.get()));
        if (c.entry == nullptr) {
            EXPECT_EQ(entry, nullptr);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_STREQ(entry.get(), c.entry);
        }
    }
}

class VSpaceLayerFileTest : public ApplianceTest {
protected:
    static void WriteStatus(const std::string& text) { ASSERT_TRUE(WriteFile(kStatus, text)); }
    static std::string Line(const char* key, const char* entry) { return std::string(key) + "=\"" + entry + "\"\n"; }
};

const char kMd2[] = "SPACE:/dev/md2,FCACHE:/dev/mapper/cachedev1,REFERENCE:/volume1";
const char kLv[] = "SPACE:/dev/vg1/lv1,HA:/dev/drbd1,SNAPSHOT_ORG:/dev/mapper/vg1-lv1-org,REFERENCE:/volume2";

TEST_F(VSpaceLayerFileTest, GetByKeyAndBySpacePath)
{
    // A line without a SPACE item is no space's, not the one of an empty path.
    WriteStatus(Line("uuid-md2", kMd2) + "junk line\n" + Line("uuid-lv1", kLv) +
                Line("uuid-nospace", "HA:/dev/drbd7,REFERENCE:/volume7"));
    struct Case {
        VSPACE_LAYER_SELECTOR sel;
        const char* uuid;
        const char* space;
    } cases[] = {
        {{"uuid-lv1", nullptr}, "", "/dev/vg1/lv1"},
        {{nullptr, "/dev/vg1/lv1"}, "uuid-lv1", "/dev/vg1/lv1"},
        {{nullptr, "/dev/md2"}, "uuid-md2", "/dev/md2"},
    };
    for (const Case& c : cases) {
        qvx::SzHash hash(1024);
        VSPACE_LAYER_ENTRY* list = nullptr;
        ASSERT_EQ(TENVVSpaceLayerGet(kStatus, &c.sel, hash.addr(), &list), 0);
        EXPECT_EQ(Value(hash.get(), "UUID"), c.uuid);
        EXPECT_EQ(Value(hash.get(), "SPACE"), c.space);
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list->szValue, c.space);
        TENVVSpaceLayerEntryFree(list);
    }
    // No such line, no file: 0x2000.
    const VSPACE_LAYER_SELECTOR misses[] = {
        {"uuid-none", nullptr}, {nullptr, "/dev/mapper/cachedev1"}, {nullptr, ""}, {"", nullptr}};
    for (const VSPACE_LAYER_SELECTOR& sel : misses) {
        qvx::SzHash hash(1024);
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVVSpaceLayerGet(kStatus, &sel, hash.addr(), nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);
    }
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVSpaceLayerGet("/tmp/none.status", &cases[0].sel, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);
    EXPECT_EQ(TENVVSpaceLayerGet(kStatus, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST_F(VSpaceLayerFileTest, SetWritesTheLineAndArchivesIt)
{
    ASSERT_FALSE(PathExists("/etc/space"));
    WriteStatus(Line("uuid-lv1", kLv));
    qvx::SzHash hash(1024);
    ASSERT_EQ(TENVVSpaceLayerEntryParse(kMd2, hash.addr(), nullptr), 0);
    ASSERT_GE(TLIBCSzHashSetValue(hash.addr(), "UUID", ""), 0);
    ASSERT_EQ(TENVVSpaceLayerSet("uuid-md2", hash.get()), 0);
    const std::string both = Line("uuid-lv1", kLv) + Line("uuid-md2", kMd2);
    EXPECT_EQ(ReadFile(kStatus), both);
    // The archive is made with its folder on an appliance that had none.
    EXPECT_EQ(ReadFile(kArchive), both);
    struct stat st;
    ASSERT_EQ(stat("/etc/space", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Its last layer gone (the hash keeps SPACE, REFERENCE and the reader's
    // UUID): the line goes.
    TLIBCSzHashRemoveKey(hash.get(), "FCACHE");
    ASSERT_EQ(TENVVSpaceLayerSet("uuid-md2", hash.get()), 0);
    EXPECT_EQ(ReadFile(kStatus), Line("uuid-lv1", kLv));
    EXPECT_EQ(ReadFile(kArchive), Line("uuid-lv1", kLv));
    // Again, with no line left: nothing to do.
    EXPECT_EQ(TENVVSpaceLayerSet("uuid-md2", hash.get()), 0);
    // An empty hash changes nothing.
    qvx::SzHash empty(1024);
    EXPECT_EQ(TENVVSpaceLayerSet("uuid-lv1", empty.get()), 0);
    EXPECT_EQ(ReadFile(kStatus), Line("uuid-lv1", kLv));
}

// The first write of a boot makes the status file root's and 0644 whatever
// the umask: made writable by others it would be refused by its own
// readers, the write reported failed and the next one dropping its line.
TEST_F(VSpaceLayerFileTest, TheFirstWriteUnderAnOpenUmaskMakesAFileItsReadersTake)
{
    ASSERT_FALSE(PathExists(kStatus));
    const mode_t before = umask(0);
    qvx::SzHash md2(1024);
    ASSERT_EQ(TENVVSpaceLayerEntryParse(kMd2, md2.addr(), nullptr), 0);
    EXPECT_EQ(TENVVSpaceLayerSet("uuid-md2", md2.get()), 0);
    qvx::SzHash lv(1024);
    ASSERT_EQ(TENVVSpaceLayerEntryParse(kLv, lv.addr(), nullptr), 0);
    EXPECT_EQ(TENVVSpaceLayerSet("uuid-lv1", lv.get()), 0);
    umask(before);
    struct stat st;
    ASSERT_EQ(lstat(kStatus, &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const std::string both = Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv);
    EXPECT_EQ(ReadFile(kStatus), both);
    EXPECT_EQ(ReadFile(kArchive), both);
}

// The status file lies in /tmp, where anyone may put a file of their own
// (or a link) at its name before root first writes it: such a file is never
// taken as the layer state, and root's next write makes the file root's,
// writable by root alone, with only root's own line in it.
TEST_F(VSpaceLayerFileTest, APlantedStatusFileIsNotTaken)
{
    const char kSecret[] = "/etc/secret.conf";
    struct Plant {
        const char* name;
        uid_t uid;
        mode_t mode;
        bool link;
    } plants[] = {
        {"another user's file", 1000, 0666, false},
        {"another user's file only they write", 1000, 0644, false},
        {"root's file that others may write", 0, 0666, false},
        {"a link to a file of root's", 0, 0644, true},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.name);
        ResetAppliance();
        if (p.link) {
            ASSERT_TRUE(WriteFile(kSecret, Line("uuid-md2", kMd2), 0600));
            ASSERT_EQ(symlink(kSecret, kStatus), 0);
        } else {
            WriteStatus(Line("uuid-md2", kMd2));
            ASSERT_EQ(chown(kStatus, p.uid, p.uid), 0);
            ASSERT_EQ(chmod(kStatus, p.mode), 0);
        }
        const VSPACE_LAYER_SELECTOR byKey = {"uuid-md2", nullptr};
        const VSPACE_LAYER_SELECTOR byPath = {nullptr, "/dev/md2"};
        for (const VSPACE_LAYER_SELECTOR* sel : {&byKey, &byPath}) {
            qvx::SzHash hash(1024);
            TLIBCErrSetCode(0);
            EXPECT_EQ(TENVVSpaceLayerGet(kStatus, sel, hash.addr(), nullptr), -1);
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);
        }
        char buf[128] = "";
        EXPECT_EQ(TENVVSpaceLayerSpacePathGet("/dev/mapper/cachedev1", buf, sizeof buf), -1);

        qvx::SzHash hash(1024);
        ASSERT_EQ(TENVVSpaceLayerEntryParse(kLv, hash.addr(), nullptr), 0);
        EXPECT_EQ(TENVVSpaceLayerSet("uuid-lv1", hash.get()), 0);
        struct stat st;
        ASSERT_EQ(lstat(kStatus, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(ReadFile(kStatus), Line("uuid-lv1", kLv));
        EXPECT_EQ(ReadFile(kArchive), Line("uuid-lv1", kLv));
        if (p.link) {
            EXPECT_EQ(ReadFile(kSecret), Line("uuid-md2", kMd2));
        }
        EXPECT_NE(SyslogText().find("not root's alone"), std::string::npos);
    }
}

// The archive is replaced whole, and two writers may archive at once (the
// copy is made after the lock is released): both succeed, and the archive is
// one whole version of the status file. Each round starts without an archive,
// where a copy that creates the file exclusively could lose to the other.
TEST_F(VSpaceLayerFileTest, TheArchiveIsReplacedWholeAndTwoAtOnceSucceed)
{
    const std::string versions[] = {Line("uuid-md2", kMd2), Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv)};
    // A reader of the archive keeps the whole version it opened while a new
    // one is made: never a file cut short or written over in place.
    WriteStatus(versions[1]);
    ASSERT_EQ(TENVVSpaceLayerFileArchive(), 0);
    qvx::File reader(fopen(kArchive, "r"));
    ASSERT_TRUE(reader);
    WriteStatus(versions[0]);
    ASSERT_EQ(TENVVSpaceLayerFileArchive(), 0);
    char text[512] = "";
    text[fread(text, 1, sizeof text - 1, reader.get())] = '\0';
    EXPECT_EQ(text, versions[1]);
    EXPECT_EQ(ReadFile(kArchive), versions[0]);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        WriteStatus(versions[round % 2]);
        unlink(kArchive);
        EXPECT_TRUE(qvxtest::BothAtOnce([](int) { return TENVVSpaceLayerFileArchive() == 0 ? 0 : 1; })) << SyslogText();
        EXPECT_EQ(ReadFile(kArchive), versions[round % 2]);
    }
    // And through the writers: every call's answer is true to its line.
    const char* keys[] = {"uuid-md2", "uuid-lv1"};
    const char* entries[] = {kMd2, kLv};
    unlink(kStatus);
    unlink(kArchive);
    EXPECT_TRUE(qvxtest::BothAtOnce([&](int p) {
        qvx::SzHash hash(1024);
        if (TENVVSpaceLayerEntryParse(entries[p], hash.addr(), nullptr) != 0 ||
            TENVVSpaceLayerSet(keys[p], hash.get()) != 0) {
            return 1;
        }
        return ReadFile(kStatus).find(Line(keys[p], entries[p])) != std::string::npos ? 0 : 1;
    }));
    const std::string status = ReadFile(kStatus);
    EXPECT_TRUE(status == versions[1] || status == Line("uuid-lv1", kLv) + Line("uuid-md2", kMd2)) << status;
}

TEST_F(VSpaceLayerFileTest, DeleteOneLineOrTheFile)
{
    EXPECT_EQ(TENVVSpaceLayerDelete("uuid-md2", 1), 0);  // no file: nothing to do
    WriteStatus(Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv));
    EXPECT_EQ(TENVVSpaceLayerDelete("uuid-md2", 1), 0);
    EXPECT_EQ(ReadFile(kStatus), Line("uuid-lv1", kLv));
    EXPECT_EQ(ReadFile(kArchive), Line("uuid-lv1", kLv));
    EXPECT_EQ(TENVVSpaceLayerDelete(nullptr, 0), 0);
    EXPECT_FALSE(PathExists(kStatus));
    EXPECT_TRUE(PathExists(kArchive));
    // The whole file with its copy: no layers anywhere, now and after a restart.
    WriteStatus(Line("uuid-lv1", kLv));
    EXPECT_EQ(TENVVSpaceLayerDelete(nullptr, 1), 0);
    EXPECT_FALSE(PathExists(kStatus));
    EXPECT_FALSE(PathExists(kArchive));
}

TEST_F(VSpaceLayerFileTest, SpacePathOfAnyItsDevices)
{
    WriteStatus("uuid-bad=\"SPACE:/dev/md9,FCACHE\"\n" + Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv) +
                Line("uuid-empty", "SPACE:/dev/md8,HA:,REFERENCE:/volume8"));
    struct Case {
        const char* dev;
        int ret;
        const char* space;
        int code;
    } cases[] = {
        {"/dev/mapper/cachedev1", 0, "/dev/md2", 0}, {"/volume2", 0, "/dev/vg1/lv1", 0},
        {"/dev/drbd1", 0, "/dev/vg1/lv1", 0},        {"/dev/md2", 0, "/dev/md2", 0},
        {"/dev/md9", -1, "", TENV_ERR_NO_VOLUME},                                       // its line does not parse
        {"/dev/md3", -1, "", TENV_ERR_NO_VOLUME},    {"", -1, "", TENV_ERR_NO_VOLUME},  // an empty item is no device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev);
        char buf[128] = "";
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVVSpaceLayerSpacePathGet(c.dev, buf, sizeof buf), c.ret);
        EXPECT_STREQ(buf, c.space);
        if (c.ret != 0) {
            EXPECT_EQ(TLIBCErrGet(), c.code);
        }
    }
    EXPECT_NE(SyslogText().find("failed to parse config entry: [SPACE:/dev/md9,FCACHE]"), std::string::npos);
    char small[4];
    EXPECT_EQ(TENVVSpaceLayerSpacePathGet("/dev/drbd1", small, sizeof small), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BUF_TOO_SMALL);
    ASSERT_EQ(unlink(kStatus), 0);
    char buf[128];
    EXPECT_EQ(TENVVSpaceLayerSpacePathGet("/dev/drbd1", buf, sizeof buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_FILE_TIME);
}

TEST_F(VSpaceLayerFileTest, LayerDeviceByReferenceOrSpacePath)
{
    WriteStatus(Line("uuid-md2", kMd2) + Line("uuid-lv1", kLv) +
                Line("uuid-noref", "SPACE:/dev/md8,FCACHE:/dev/mapper/cachedev8") + "uuid-bad=\"REFERENCE\"\n");
    struct Case {
        int type;
        VSPACE_LAYER_PATH_SELECTOR sel;
        int ret;
        const char* dev;
        int code;
    } cases[] = {
        {VSPACE_TYPE_FCACHE, {"/volume1", nullptr}, 0, "/dev/mapper/cachedev1", 0},
        {VSPACE_TYPE_HA, {nullptr, "/dev/vg1/lv1"}, 0, "/dev/drbd1", 0},
        // The reference wins over the space path.
        {VSPACE_TYPE_SNAPSHOT_ORG, {"/volume2", "/dev/md2"}, 0, "/dev/mapper/vg1-lv1-org", 0},
        {VSPACE_TYPE_HA, {"/volume1", nullptr}, -1, "", TLIBC_ERR_NOT_FOUND},
        // The search reaches the line that does not parse.
        {VSPACE_TYPE_HA, {"/volume3", nullptr}, -1, "", TLIBC_ERR_CHILD},
        {3, {"/volume1", nullptr}, -1, "", TLIBC_ERR_BAD_PARAM},
        // A line without a REFERENCE is not the one of an empty reference.
        {VSPACE_TYPE_FCACHE, {"", nullptr}, -1, "", TLIBC_ERR_CHILD},
    };
    for (const Case& c : cases) {
        char buf[128] = "";
        TLIBCErrSetCode(0);
        EXPECT_EQ(TENVVSpaceLayerPathGet(c.type, &c.sel, buf, sizeof buf), c.ret) << c.type;
        EXPECT_STREQ(buf, c.dev);
        EXPECT_EQ(TLIBCErrGet(), c.code);
    }
    WriteStatus(Line("uuid-md2", kMd2));
    char buf[128];
    const VSPACE_LAYER_PATH_SELECTOR none = {"/volume3", nullptr};
    EXPECT_EQ(TENVVSpaceLayerPathGet(VSPACE_TYPE_FCACHE, &none, buf, sizeof buf), -1);
    EXPECT_EQ(TLIBCErrGet(), TENV_ERR_NO_VOLUME);
}

// Lookups through the reading stream leave no archive behind, writes do.
TEST_F(VSpaceLayerFileTest, CloseArchivesOnlyAfterAWrite)
{
    FILE* lock = nullptr;
    FILE* fp = TENVVSpaceLayerOpen(&lock, "r");
    EXPECT_EQ(fp, nullptr);  // no file yet
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
    EXPECT_EQ(lock, nullptr);
    fp = TENVVSpaceLayerOpen(&lock, "w");
    ASSERT_NE(fp, nullptr);
    EXPECT_NE(lock, nullptr);
    fputs(Line("uuid-md2", kMd2).c_str(), fp);
    EXPECT_EQ(TENVVSpaceLayerClose(fp, &lock), 0);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(ReadFile(kArchive), Line("uuid-md2", kMd2));
    ASSERT_EQ(unlink(kArchive), 0);
    fp = TENVVSpaceLayerOpen(&lock, "r");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(TENVVSpaceLayerClose(fp, &lock), 0);
    EXPECT_FALSE(PathExists(kArchive));
}

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

TEST_F(VSpaceLayerFileTest, LockWaitsForAnotherHolder)
{
    // Another process holds the exclusive lock for 300 ms.
    ChildHolder holder(
        [] {
            int fd = open(kVSpaceLayerLockFile, O_WRONLY | O_CREAT, 0644);
            return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
        },
        300);
    ASSERT_EQ(holder.rc(), 0);
    FILE* lock = nullptr;
    ASSERT_EQ(TENVVSpaceLayerLock(VSPACE_LAYER_LOCK_SHARED, &lock), 0);
    TENVVSpaceLayerUnlock(&lock);
    EXPECT_EQ(lock, nullptr);
    TENVVSpaceLayerUnlock(&lock);  // an empty handle is ignored
    int failed = CountOf(SyslogText(), "failed to lock /tmp/vspace_layer.lock");
    // Tries a pause apart: a few while the holder sleeps (more when a loaded
    // machine wakes it late), never a spin.
    EXPECT_GE(failed, 4);
    EXPECT_LE(failed, 20);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVVSpaceLayerLock(3, &lock), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

}  // namespace
