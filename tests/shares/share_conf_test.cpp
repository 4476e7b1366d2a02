// smb.conf written back from the share cache, and the share map of USB and
// eSATA shares.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "shares_fixture.h"

namespace {

using qvxtest::SharesTest;

// A fixture for the round trips in this file: a test fills smb.conf with WriteConf and Section,
// opens the share cache and compares what TENVShareDBDump writes back with the text it expects.
class ShareConfTest : public SharesTest {
protected:
    // Dumps the cache as it is now and returns the new smb.conf.
    static std::string Dump(TENV_SHARE_DB* db)
    {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that
        // return void. A failed dump therefore still returns smb.conf as it stands, and the
        // message carries the error code in hex.
        EXPECT_EQ(0, TENVShareDBDump(db)) << std::hex << TLIBCErrGet();
        return ReadFile(TENV_SHARE_CONF);
    }
};

// The exact lines the dump must write for [data], in order. Keys are joined to values with no
// blanks, and each user list is wrapped in nobody entries, so an empty list keeps only the two.
const char kData[] =
    "[data]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,alice,nobody\n"
    "\tcomment=\"Our data\"\n"
    "\tpath=/volume1/data\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tfileindex=no\n"
    "\tmediaindex=no\n"
    "\tedit tenvacl=no\n"
    "\tenable recycle bin=yes\n"
    "\trecycle bin admin only=no\n"
    "\thide unreadable=no\n"
    "\tftp disable list=no\n"
    "\tftp disable modify=yes\n"
    "\tftp disable download=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,alice,nobody\n"
    "\twriteable=yes\n";

TEST_F(ShareConfTest, RoundTripGivesTheSameRecordsAndFile)
{
    // [global], its comment line and [printers] have no share record and must pass through as
    // text. [locked] carries the encryption keys and a group in its deny list, and [Photo] has
    // mixed case and a name in both its read and write lists.
    WriteConf("[global]\n\tworkgroup = EXAMPLE\n\n\t; a comment\n[printers]\n\tpath = /var/spool\n" +
              Section("data", "/volume1/data",
                      "\tcomment = \"Our data\"\n\twrite list = alice\n\tenable recycle bin = yes\n"
                      "\tftp disable modify = yes\n") +
              "[locked]\n\tpath=/volume1/locked\n\tguest ok=no\n\twriteable=no\n\tencryption=no\n\tlenEncKey=16\n"
              "\tautodecrypt=yes\n\tinvalid users=@users\n"
              "[Photo]\n\tpath=/volume1/photo\n\tguest ok=yes\n\twriteable=no\n\tread list=alice\n"
              "\twrite list=alice,Admin\n\tmediaindex=no\n");
    // The file is set to 0600 before the dump so that the stat at the end can show the written
    // file keeps the old file's permission bits.
    mode_t mode = 0600;
    chmod(TENV_SHARE_CONF, mode);
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    const std::string first = Dump(db);
    TENVShareDBClose(db);
    // The find must return 0: the text before the first share section opens the written file. The
    // empty line in the input comes back as a tab-only line, so "\n\n\t; a comment" becomes
    // "\n\t\n\t; a comment".
    EXPECT_EQ(0, first.find("[global]\n\tworkgroup = EXAMPLE\n\t\n\t; a comment\n[printers]\n\tpath = /var/spool\n"))
        << first;
    EXPECT_NE(std::string::npos, first.find(kData)) << first;
    // Locked and hidden; the whole deny list holds "@users": no guests.
    EXPECT_NE(std::string::npos,
              first.find("[locked]\n\tinvalid users=nobody,@users,nobody\n\tvalid users=nobody,nobody\n"
                         "\tcomment=\"\"\n\tpath=/volume1/locked\n\tguest ok=no\n\tbrowseable=no\n\tencryption=no\n"
                         "\tautodecrypt=yes\n\tlenEncKey=16\n\tfileindex=no\n"))
        << first;
    // Only [locked] has no read list, no write list and writeable=no, so this block can only match
    // its section.
    EXPECT_NE(std::string::npos, first.find("\tftp disable download=no\n\tread list=nobody,nobody\n"
                                            "\twrite list=nobody,nobody\n\twriteable=no\n"))
        << first;
    // Each name once in "valid users", the read list first.
    EXPECT_TRUE(first.find("\tvalid users=nobody,alice,Admin,nobody\n") != std::string::npos ||
                first.find("\tvalid users=nobody,Admin,alice,nobody\n") != std::string::npos)
        << first;
    EXPECT_NE(std::string::npos, first.find("[Photo]\n")) << first;
    EXPECT_NE(std::string::npos, first.find("\tmediaindex=yes\n")) << first;  // the default stays
    struct stat st {};
    ASSERT_EQ(0, stat(TENV_SHARE_CONF, &st));
    EXPECT_EQ(mode, st.st_mode & 07777);

    // The cache is fresh after the write; built again from the written
    // file, it writes the same file.
    db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    // The dump left the cache current, so this returns 0 and rebuilds nothing.
    EXPECT_EQ(0, TENVShareDBCheckAndRebuild(&db));
    TENVShareDBClose(db);
    // [locked] is read before the rebuild so that its fields can be compared with the same record
    // after the cache is built again from the dumped file.
    const Got locked = Get("locked");
    ASSERT_EQ(0, TENVShareDBRebuild());
    EXPECT_EQ(0, locked.rc);
    EXPECT_EQ(0x7u, locked.flags & 0x7u);  // locked, unlocked by the system
    db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    // Byte-for-byte equality shows that dumping is stable: what it writes, read back and dumped
    // again, gives the same file.
    EXPECT_EQ(first, Dump(db));
    TENVShareDBClose(db);
    const Got again = Get("locked");
    EXPECT_EQ(locked.flags, again.flags);
    EXPECT_EQ(locked.fType, again.fType);
    EXPECT_EQ(locked.browseable, again.browseable);
    EXPECT_EQ(locked.lenEncKey, again.lenEncKey);
    EXPECT_EQ(locked.deny, again.deny);
}

// Each case sets fType, flags and browseable on a record directly and checks one written block.
// fType 4 writes guest ok=no, while 1 and 3 write yes. Flags 2 give encryption=yes. Flags 3 force
// browseable=no, and the browseable value then picks show or no. Flags 6 give hide and add
// autodecrypt.
TEST_F(ShareConfTest, GuestAccessAndEncryptionWritten)
{
    struct Case {
        int fType;
        unsigned flags;
        int browseable;
        const char* expect;
    } cases[] = {
        {4, 0, 1, "\tguest ok=no\n\tbrowseable=yes\n"},
        {1, 0, 0, "\tguest ok=yes\n\tbrowseable=no\n"},
        {2 | 1, 0, 1, "\tguest ok=yes\n\tbrowseable=yes\n"},
        {1, 3, 1, "\tbrowseable=no\n\tencryption=show\n\tlenEncKey=32\n"},
        {1, 3, 0, "\tbrowseable=no\n\tencryption=no\n\tlenEncKey=32\n"},
        {1, 2, 1, "\tbrowseable=yes\n\tencryption=yes\n\tlenEncKey=32\n"},
        {1, 2 | 4, 0, "\tbrowseable=no\n\tencryption=hide\n\tautodecrypt=yes\n\tlenEncKey=32\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        // smb.conf is emptied and the cache file removed, so each case's cache holds only the one
        // record set below.
        WriteConf("");
        unlink(TENV_SHARE_DB_FILE);
        TENV_SHARE_DB* db = TENVShareDBOpen();
        ASSERT_NE(nullptr, db);
        TENV_SHARE t = Template("s", "/volume1/s");
        t.fType = c.fType;
        t.flags = c.flags;
        t.browseable = c.browseable;
        ASSERT_EQ(0, TENVShareDBSet(db, nullptr, &t));
        EXPECT_NE(std::string::npos, Dump(db).find(c.expect));
        TENVShareDBClose(db);
    }
    // No kind in fType: the walk fails and smb.conf stays as it was.
    WriteConf("[keep]\n");
    unlink(TENV_SHARE_DB_FILE);
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    TENV_SHARE t = Template("s", "/volume1/s");
    // 8 has none of the bits 1, 2 and 4 used above. Set accepts the record; only the dump refuses
    // it.
    t.fType = 8;
    ASSERT_EQ(0, TENVShareDBSet(db, nullptr, &t));
    EXPECT_EQ(-1, TENVShareDBDump(db));
    EXPECT_EQ(TENV_ERR_NO_GUEST_KIND, TLIBCErrGet());
    EXPECT_EQ("[keep]\n", ReadFile(TENV_SHARE_CONF));
    TENVShareDBClose(db);
}

// A blocked share is dumped with its own deny list under "forbidden" and "@users" under invalid
// users. Read back, the list under "forbidden" returns as the deny list, while the blocked flag is
// not set on the rebuilt record.
TEST_F(ShareConfTest, BlockedShareRoundTrip)
{
    WriteConf("");
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    TENV_SHARE t = Template("moving", "/volume1/moving");
    t.szDenyList = const_cast<char*>("alice");
    t.flags = TENV_SHARE_FLAG_BLOCKED;
    ASSERT_EQ(0, TENVShareDBSet(db, nullptr, &t));
    const std::string conf = Dump(db);
    TENVShareDBClose(db);
    EXPECT_NE(std::string::npos, conf.find("[moving]\n\tforbidden=nobody,alice,nobody\n"
                                           "\tinvalid users=nobody,@users,nobody\n\tvalid users=nobody,nobody\n"))
        << conf;
    ASSERT_EQ(0, TENVShareDBRebuild());
    const Got g = Get("moving");
    ASSERT_EQ(0, g.rc);
    EXPECT_EQ("alice", g.deny);
    EXPECT_EQ(0u, g.flags & TENV_SHARE_FLAG_BLOCKED);
}

// Lines and values whose edge blanks or quotes only quotes kept: written back
// so that they read back the same.
TEST_F(ShareConfTest, QuotedTextsReadBackAsWritten)
{
    // The [global] lines are quoted whole. The path and comment have blanks at their edges that
    // only their quotes keep, and a doubled quote appears inside a line.
    WriteConf("[global]\n\t\"server string = NAS \"\n\t\"\"inner\"\"\n" +
              Section("data", "\"/volume1/data \"", "\tcomment=\" spaced \"\n"));
    ASSERT_EQ(0, TENVShareDBRebuild());
    TENV_SHARE_DB* db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    const std::string first = Dump(db);
    TENVShareDBClose(db);
    // The edge blank survives the rebuild from the hand-written file and again the rebuild from
    // the dumped file, so the dump must quote the value again.
    EXPECT_EQ("/volume1/data ", Get("data").path);
    ASSERT_EQ(0, TENVShareDBRebuild());
    EXPECT_EQ("/volume1/data ", Get("data").path);
    EXPECT_EQ(" spaced ", Get("data").comment);
    db = TENVShareDBOpen();
    ASSERT_NE(nullptr, db);
    EXPECT_EQ(first, Dump(db));
    TENVShareDBClose(db);
}

// RemoveSameUsers rewrites the comma list in place. Empty entries and repeated names go, letter
// case counts (a and A both stay), and the call returns 1 in both cases where the text changed and
// 0 for the empty list.
TEST_F(ShareConfTest, RemoveSameUsers)
{
    struct Case {
        const char* in;
        int rc;
        std::string out;  // sorted names, for a hash order that is free
    } cases[] = {
        {"", 0, ""},
        {"a,b,a", 1, "a,b"},
        {",a,,A,", 1, "A,a"},
    };
    for (const Case& c : cases) {
        char buf[32];
        // The function writes into its argument, so each input is copied into a writable buffer
        // large enough for every case.
        strcpy(buf, c.in);
        EXPECT_EQ(c.rc, RemoveSameUsers(buf)) << c.in;
        std::string s = buf;
        // The two orders the function may leave are mapped to the sorted form held in out.
        if (s == "b,a") {
            s = "a,b";
        } else if (s == "a,A") {
            s = "A,a";
        }
        EXPECT_EQ(c.out, s) << c.in;
    }
    // A null list fails with -1 and sets the bad-parameter code.
    EXPECT_EQ(-1, RemoveSameUsers(nullptr));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
}

// MapSection reads one key of one section of the share map. It returns "(none)" when the lookup
// fails, so a missing key can be checked with EXPECT_EQ.
class ShareMapTest : public SharesTest {
protected:
    static std::string MapSection(const char* name, const char* key)
    {
        char value[256] = "";
        return TLIBCFileGetSectionValue(TENV_SHARE_MAP, name, key, value, sizeof(value)) == 0 ? value : "(none)";
    }
};

TEST_F(ShareMapTest, UsbShareWithAndWithoutGuid)
{
    WriteConf(Section("usbshare1", "/volumeUSB1/usbshare", "\tcomment=stick\n") +
              Section("usbshare2", "/volumeUSB2/usbshare") + Section("data", "/volume1/data") +
              Section("usbshare3", "\"/volumeUSB3/usb \"", "\tcomment=\" c \"\n"));
    // Not removable, no expansion unit, disks present: no map.
    EXPECT_EQ(0, TENVShareMapSet("data", nullptr, nullptr));
    EXPECT_FALSE(PathExists(TENV_SHARE_MAP));

    // The map section takes the share's name, its display name, its path and its comment from
    // smb.conf.
    ASSERT_EQ(0, TENVShareMapSet("usbshare1", nullptr, nullptr));
    EXPECT_EQ("usbshare1", MapSection("usbshare1", "display name"));
    EXPECT_EQ("/volumeUSB1/usbshare", MapSection("usbshare1", "path"));
    EXPECT_NE(std::string::npos, ReadFile(TENV_SHARE_MAP).find("\tcomment=stick\n"));
    // Values that reading would trim stand in the map so that they read back.
    ASSERT_EQ(0, TENVShareMapSet("usbshare3", nullptr, nullptr));
    EXPECT_EQ("/volumeUSB3/usb ", MapSection("usbshare3", "path"));
    EXPECT_EQ(" c ", MapSection("usbshare3", "comment"));

    // With a GUID there are two sections: the share's section names the GUID, and a section named
    // by the GUID holds the display name.
    ASSERT_EQ(0, TENVShareMapSet("usbshare2", nullptr, "1234-ABCD"));
    EXPECT_EQ("1234-ABCD", MapSection("usbshare2", "guid"));
    EXPECT_EQ("usbshare2", MapSection("1234-ABCD", "display name"));
    // Set again without the GUID: the map's link is followed.
    ASSERT_EQ(0, TENVShareMapSet("usbshare2", nullptr, nullptr));
    EXPECT_EQ("(none)", MapSection("usbshare2", "display name"));

    TENV_SHARE* s = nullptr;
    // The names are in the share cache already.
    EXPECT_EQ(2, TENVShareMapGet("usbshare2", &s));
    EXPECT_EQ(TENV_ERR_SHARE_EXISTS, TLIBCErrGet());
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("usbshare2", s->szName);
    EXPECT_STREQ("/volumeUSB2/usbshare", s->szPath);
    EXPECT_EQ(0, TENVShareMapGet("nothere", &s));
    TENVShareFree(s);
}

TEST_F(ShareMapTest, RenameIndexedNeitherKeyAndGuidCycle)
{
    WriteConf(Section("usbshare1", "/volumeUSB1/usbshare"));
    ASSERT_EQ(0, TENVShareMapSet("usbshare1", nullptr, nullptr));
    // Renamed in smb.conf and in the record; the media index was on.
    WriteConf(Section("stick", "/volumeUSB1/usbshare"));
    TENV_SHARE t{};
    t.szName = const_cast<char*>("stick");
    t.szPath = const_cast<char*>("/volumeUSB1/usbshare");
    t.fType = 1;
    t.flags = TENV_SHARE_FLAG_MEDIAINDEX;
    TENV_SHARE* rec = TENVShareAlloc(&t);
    ASSERT_NE(nullptr, rec);
    // The old name is passed with a record under the new one. The entry then lives under "stick",
    // with indexed=yes from the media index flag, and "usbshare1" no longer has a display name.
    ASSERT_EQ(0, TENVShareMapSet("usbshare1", rec, nullptr));
    TENVShareFree(rec);
    EXPECT_EQ("stick", MapSection("stick", "display name"));
    EXPECT_EQ("yes", MapSection("stick", "indexed"));
    EXPECT_EQ("(none)", MapSection("usbshare1", "display name"));

    TENV_SHARE* s = nullptr;
    // With the cache removed and an empty smb.conf given a new time, "stick" is in neither, so the
    // lookup can only answer from the map, and it returns 1.
    unlink(TENV_SHARE_DB_FILE);
    WriteConf("");
    Touch(TENV_SHARE_CONF, 3000000);
    EXPECT_EQ(1, TENVShareMapGet("stick", &s));
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("stick", s->szName);

    // "bare" has no display name, and the guids of loop1 and loop2 name each other. Both lookups
    // return 0, so the cycle does not keep the call following links.
    AppendFile(TENV_SHARE_MAP, "[bare]\n\tpath=/x\n[loop1]\n\tguid=loop2\n[loop2]\n\tguid=loop1\n");
    EXPECT_EQ(0, TENVShareMapGet("bare", &s));
    EXPECT_EQ(0, TENVShareMapGet("loop1", &s));
    TENVShareFree(s);
}

TEST_F(ShareMapTest, NameClass)
{
    AddDefault("supportphoto", "yes");
    // Run in a child process, since the support keys are read once per process and AddDefault
    // would otherwise have no effect. With supportphoto set, "photo" gets a class of its own and
    // "web" gets none.
    EXPECT_EQ(0, InChild([] {
                  const struct {
                      const char* name;
                      int cls;
                  } cases[] = {
                      {"satashare1-2", 0x12}, {"satabackup", 0x12}, {"usbshare3", 0x0A}, {"usbbackup", 0x0A},
                      {"homes", 0x02},        {"a@b", 0x02},        {"@ab@", 0},         {"lost+found", 0x02},
                      {"..", 0x02},           {"photo", 0x01},      {"web", 0},          {"data", 0},
                  };
                  int bad = 0;
                  for (const auto& c : cases) {
                      if (SHAREINameClassGet(c.name) != c.cls) {
                          ADD_FAILURE() << c.name << " " << SHAREINameClassGet(c.name);
                          bad++;
                      }
                  }
                  return bad;
              }));
    // The support keys are read once per process.
    EXPECT_EQ(0, InChild([] {
                  const int before = SHAREINameClassGet("web");
                  AddDefault("supportweb", "yes");
                  return before == 0 && SHAREINameClassGet("web") == 0 ? 0 : 1;
              }));
    // With maxdisks="0", "data" gets a class, and TENVShareMapNeeded now asks for a map entry.
    // This differs from the earlier test, where "data" produced no map file.
    WriteFile("/etc.defaults/tenvinfo.conf", "maxdisks=\"0\"\n");
    EXPECT_EQ(0x08, SHAREINameClassGet("data"));
    int cls = 0;
    EXPECT_EQ(1, TENVShareMapNeeded("data", &cls));
    EXPECT_EQ(0x08, cls);
    // A null name gives -1.
    EXPECT_EQ(-1, SHAREINameClassGet(nullptr));
}

}  // namespace
