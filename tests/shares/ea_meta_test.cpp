// Companion directories, conversion of older metadata forms, DOS attribute
// bits and extended attributes (the resource fork on an HFS+ volume).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>

#include "core/err.h"
#include "core/file.h"
#include "qvx/tenv_stat.h"
#include "qvx/raii.h"
#include "shares/ea.h"
#include "storage/fs.h"
#include "appliance.h"
#include "kdouble.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;

void Put16(std::string& b, size_t off, uint16_t v)
{
    b[off] = static_cast<char>(v >> 8);
    b[off + 1] = static_cast<char>(v);
}
void Put32(std::string& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        b[off + i] = static_cast<char>(v >> (24 - 8 * i));
    }
}

// An AppleDouble file with the given entries (id, data), data after the table.
std::string AppleDouble(const std::vector<std::pair<uint32_t, std::string>>& entries, uint32_t version = 0x00020000)
{
    std::string b(26 + 12 * entries.size(), '\0');
    Put32(b, 0, 0x00051607);
    Put32(b, 4, version);
    Put16(b, 24, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        Put32(b, 26 + 12 * i, entries[i].first);
        Put32(b, 30 + 12 * i, static_cast<uint32_t>(b.size()));
        Put32(b, 34 + 12 * i, static_cast<uint32_t>(entries[i].second.size()));
        b += entries[i].second;
    }
    return b;
}

// 32 bytes of Finder information with the given Finder flags.
std::string FinderInfo(uint16_t flags)
{
    std::string b(32, '\0');
    Put16(b, 8, flags);
    return b;
}
// 4 bytes of AFP file information with the given attribute word.
std::string AfpInfo(uint16_t attr)
{
    std::string b(4, '\0');
    Put16(b, 2, attr);
    return b;
}

mode_t ModeOf(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uint32_t AttrWord(const std::string& p)
{
    TENVSTAT st{};
    if (TLIBCFileStat(p.c_str(), 0, &st) != 0) {
        return 0xFFFFFFFF;
    }
    TENVSTAT_FIELDS f;
    qvx::kernel::StatDecode(&st, &f);
    return f.st_attr;
}

void SetMtime(const std::string& p, time_t sec)
{
    struct timespec t[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), t, 0)) << p;
}

// The attribute values of a stream file by name.
std::map<std::string, std::string> StreamValues(const std::string& p)
{
    std::map<std::string, std::string> out;
    int fd = open(p.c_str(), O_RDWR);
    if (fd < 0) {
        return out;
    }
    if (TENV_EAS* s = TENVEASOpen(fd, TENV_EAS_LOCK_READ)) {
        for (int i = 0; i < s->header.numAttrs; i++) {
            std::string v(s->pEntries[i].length, '\0');
            EXPECT_EQ(static_cast<ssize_t>(v.size()), pread(fd, v.data(), v.size(), s->pEntries[i].offset));
            out[s->pEntries[i].szName] = v;
        }
        TENVEASClose(s);
    }
    close(fd);
    return out;
}

class EAMeta : public ApplianceTest {
protected:
    const std::string dir_ = "/volume1/share";
    const std::string file_ = dir_ + "/f";
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
        ASSERT_TRUE(WriteFile(file_, "data"));
    }
};

TEST_F(EAMeta, OpenMakesTheCompanionDirectoriesOpenToAll)
{
    mode_t old = umask(022);
    int fd = TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0777, ModeOf(dir_ + "/@eaDir"));
    EXPECT_TRUE(PathExists(dir_ + "/@eaDir/f@TenvEAStream"));
    fd = TENVEAOpen(0, file_.c_str(), "S", O_RDWR | O_CREAT);
    umask(old);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0777, ModeOf(dir_ + "/@eaDir/f"));
    // Each new directory once, reached as held whatever its name means by
    // then; the existing one is left alone.
    const std::vector<std::vector<std::string>> acl = ToolArgvs("tenvacltool");
    ASSERT_EQ(acl.size(), 2u);
    EXPECT_EQ(acl[0][0], "-set-eadir-acl");
    EXPECT_EQ(acl[1][0], "-set-eadir-acl");
    EXPECT_EQ(ToolRecords("tenvacltool", "names"),
              (std::vector<std::string>{PathId(dir_ + "/@eaDir"), PathId(dir_ + "/@eaDir/f")}));
    // Nothing to open and nothing to convert: ENOENT.
    errno = 0;
    EXPECT_EQ(-1, TENVEAOpen(1, (dir_ + "/g").c_str(), TENV_EA_STREAM, O_RDONLY));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0x0900, TLIBCErrGet());
    // O_EXCL holds for an existing stream.
    EXPECT_EQ(-1, TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT | O_EXCL));
    EXPECT_EQ(EEXIST, errno);
}

TEST_F(EAMeta, AclToolFailureFailsTheDirectory)
{
    SetToolAnswer("tenvacltool", "", 1);
    EXPECT_EQ(-1, TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT));
    EXPECT_EQ(0x2A00, TLIBCErrGet());
    EXPECT_EQ(-1, EAMkdir(0, nullptr));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
    ASSERT_TRUE(WriteFile(dir_ + "/plain", ""));
    EXPECT_EQ(-1, EAMkdirOne((dir_ + "/plain").c_str()));
    EXPECT_EQ(0x3C00, TLIBCErrGet());
}

TEST_F(EAMeta, OpenConvertsAnOlderForm)
{
    std::string ad = AppleDouble({{9, FinderInfo(0)}});
    ASSERT_TRUE(WriteFile(dir_ + "/._f", ad));
    int fd = TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ad, ReadFile(dir_ + "/@eaDir/f@TenvEAStream"));
    EXPECT_FALSE(PathExists(dir_ + "/._f"));
}

class EAUpgrade : public EAMeta {
protected:
    std::string oldDir_ = dir_ + "/@eaDir/f";
    std::string stream_ = dir_ + "/@eaDir/f@TenvEAStream";
    void Old(const std::string& name, const std::string& value, time_t mtime)
    {
        ASSERT_TRUE(WriteFile(oldDir_ + "/" + name, value));
        SetMtime(oldDir_ + "/" + name, mtime);
    }
    void SetUp() override
    {
        EAMeta::SetUp();
        ASSERT_EQ(0, mkdir((dir_ + "/@eaDir").c_str(), 0777));
        ASSERT_EQ(0, mkdir(oldDir_.c_str(), 0777));
    }
    // No private build of a stream is left in "@eaDir".
    void NoBuildLeft() const
    {
        qvx::Dir d(opendir((dir_ + "/@eaDir").c_str()));
        while (const char* n = d ? EAReadDirName(d.get()) : nullptr) {
            EXPECT_EQ(nullptr, strstr(n, ".up.")) << n;
        }
    }
};

TEST_F(EAUpgrade, PerAttributeFilesBecomeOneStream)
{
    Old("TENVa", "one", 1000);
    Old("TENVb", std::string(300, 'x'), 2000);
    Old("TENV:kept", "k", 1000);  // another stream's old name
    Old("other", "o", 1000);
    // A "._" file older than the newest attribute file loses.
    std::string ad = AppleDouble({{9, FinderInfo(0)}});
    ASSERT_TRUE(WriteFile(dir_ + "/._f", ad));
    SetMtime(dir_ + "/._f", 1500);
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    EXPECT_EQ((std::map<std::string, std::string>{{"TENVa", "one"}, {"TENVb", std::string(300, 'x')}}),
              StreamValues(stream_));
    EXPECT_FALSE(PathExists(oldDir_ + "/TENVa"));
    EXPECT_FALSE(PathExists(oldDir_ + "/TENVb"));
    EXPECT_TRUE(PathExists(oldDir_ + "/TENV:kept"));
    EXPECT_EQ(ad, ReadFile(dir_ + "/._f"));
    // The current form exists now.
    EXPECT_EQ(1, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
}

TEST_F(EAUpgrade, EmptiedOldDirectoryGoes)
{
    Old("TENVa", "one", 1000);
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    EXPECT_FALSE(PathExists(oldDir_));
    EXPECT_EQ((std::map<std::string, std::string>{{"TENVa", "one"}}), StreamValues(stream_));
}

TEST_F(EAUpgrade, NewerAppleDoubleFileMovesIntoPlace)
{
    Old("TENVa", "one", 1000);
    std::string ad = AppleDouble({{9, FinderInfo(0x4000)}});
    ASSERT_TRUE(WriteFile(dir_ + "/._f", ad));
    SetMtime(dir_ + "/._f", 1000);  // as new counts
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    EXPECT_EQ(ad, ReadFile(stream_));
    EXPECT_FALSE(PathExists(dir_ + "/._f"));
    EXPECT_TRUE(PathExists(oldDir_ + "/TENVa"));
}

TEST_F(EAUpgrade, NothingToConvert)
{
    // A "._" file of the wrong magic is no metadata, nor one without its file.
    std::string bad = AppleDouble({{9, FinderInfo(0)}});
    Put32(bad, 0, 0x00051600);
    ASSERT_TRUE(WriteFile(dir_ + "/._f", bad));
    ASSERT_TRUE(WriteFile(dir_ + "/._gone", AppleDouble({})));
    EXPECT_EQ(2, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    EXPECT_EQ(2, TENVEAUpgrade((dir_ + "/gone").c_str(), TENV_EA_STREAM));
    EXPECT_FALSE(PathExists(stream_));
    EXPECT_EQ(bad, ReadFile(dir_ + "/._f"));
    EXPECT_EQ(2, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE));
    EXPECT_EQ(-1, TENVEAUpgrade(file_.c_str(), "Other"));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
}

TEST_F(EAUpgrade, OtherOldStreamsAreRenamed)
{
    Old("TENV:Thumb", "t", 1000);
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), "TENV:Thumb"));
    EXPECT_EQ("t", ReadFile(oldDir_ + "/TENV@Thumb"));
    EXPECT_FALSE(PathExists(oldDir_ + "/TENV:Thumb"));
    EXPECT_EQ(1, TENVEAUpgrade(file_.c_str(), "TENV:Thumb"));
    EXPECT_EQ(2, TENVEAUpgrade(file_.c_str(), "TENV:Other"));
}

TEST_F(EAUpgrade, ResourceHandsItsFlagsToTheFile)
{
    struct {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> entries;
        mode_t mode;
        uint32_t attrWord;
        mode_t wantMode;
        const char* wantCmd;  // 403's command, decimal
    } cases[] = {
        {"invisible in the Finder", {{9, FinderInfo(0x4000)}}, 0644, 0, 0666, "515"},
        {"AFP invisible and write-inhibit", {{14, AfpInfo(0x0021)}}, 0644, 0, 0444, "515"},
        {"read-only by its mode", {{9, FinderInfo(0)}, {14, AfpInfo(0)}}, 0444, 0, 0444, "518"},
        {"hidden by the kernel's bit", {{2, "fork"}, {14, AfpInfo(0)}}, 0600, 0x4, 0622, "515"},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
        ASSERT_TRUE(WriteFile(file_, "data", c.mode));
        ASSERT_EQ(0, chmod(file_.c_str(), c.mode));
        ASSERT_EQ(0, mkdir((dir_ + "/@eaDir").c_str(), 0777));
        ASSERT_EQ(0, mkdir(oldDir_.c_str(), 0777));
        std::string res = AppleDouble(c.entries);
        ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", res));
        if (c.attrWord != 0) {
            KDouble::AddRule("attr path=" + file_ + " value=" + std::to_string(c.attrWord));
        }
        EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE)) << c.what;
        EXPECT_EQ(res, ReadFile(dir_ + "/@eaDir/f@TenvResource")) << c.what;
        EXPECT_FALSE(PathExists(oldDir_)) << c.what;
        EXPECT_EQ(c.wantMode, ModeOf(file_)) << c.what;
        auto calls = KDouble::Records("syscall", "403");
        ASSERT_EQ(1u, calls.size()) << c.what;
        EXPECT_EQ(file_, calls[0].path) << c.what;
        EXPECT_EQ(c.wantCmd, calls[0].Key("cmd")) << c.what;
        EXPECT_EQ(1, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE)) << c.what;
    }
}

// A link in the share, with an old resource beside it, hands no flags to
// whatever it leads to: anyone who can write into a share can plant both.
TEST_F(EAUpgrade, ResourceOfALinkChangesNothingItLeadsTo)
{
    ASSERT_TRUE(WriteFile("/tmp/victim", "secret", 0600));
    ASSERT_EQ(0, chmod("/tmp/victim", 0600));
    ASSERT_EQ(0, unlink(file_.c_str()));
    ASSERT_EQ(0, symlink("/tmp/victim", file_.c_str()));
    ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", AppleDouble({{9, FinderInfo(0x4000)}, {14, AfpInfo(0)}})));
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE));
    EXPECT_EQ(0600, ModeOf("/tmp/victim"));
    EXPECT_TRUE(KDouble::Records("syscall", "403").empty());
}

TEST_F(EAUpgrade, BadResourceFilesAreRefused)
{
    std::string pastEnd = AppleDouble({{9, FinderInfo(0)}});
    Put32(pastEnd, 34, 1000);  // the entry's length runs past the file
    std::string shortInfo = AppleDouble({{9, std::string(9, '\0')}});
    struct {
        const char* what;
        std::string image;
        int code;
    } cases[] = {
        {"version", AppleDouble({{9, FinderInfo(0)}}, 0x00010000), 0x4000},
        {"neither information entry", AppleDouble({{2, "fork"}}), 0x4000},
        {"entry past the end", pastEnd, 0x4000},
        {"Finder information too short for its flags", shortInfo, 0x4000},
        {"table past the end", AppleDouble({}).substr(0, 24) + std::string("\0\x09", 2), 0x4000},
        {"header cut", std::string(10, '\0'), 0x0A00},
    };
    for (const auto& c : cases) {
        ResetAppliance();
        ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
        ASSERT_TRUE(WriteFile(file_, "data"));
        ASSERT_EQ(0, mkdir((dir_ + "/@eaDir").c_str(), 0777));
        ASSERT_EQ(0, mkdir(oldDir_.c_str(), 0777));
        ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", c.image));
        EXPECT_EQ(-1, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE)) << c.what;
        EXPECT_EQ(c.code, TLIBCErrGet()) << c.what;
        EXPECT_EQ(0644, ModeOf(file_)) << c.what;
        EXPECT_TRUE(KDouble::Records("syscall", "403").empty()) << c.what;
    }
}

// An upgrade cut at any of its steps (by a kill there), then run again:
// every attribute reads from the stream and the file has the resource's
// flags; no private build is left. Also on the appliance's kernel, which has
// no no-replace rename.
TEST_F(EAUpgrade, KilledAtEachStepTheRerunConvertsEverything)
{
    const std::string resource = AppleDouble({{14, AfpInfo(0x0020)}});  // write-inhibit
    struct Row {
        const char* step;
        std::string rule;  // "%R": the rename's request
    } rows[] = {
        {"the build is made", "kill call=open path=*/@eaDir/f@TenvEAStream*"},
        {"the first value is written", "kill call=write path=*/@eaDir/f@TenvEAStream* at=1"},
        {"the second value is written", "kill call=write path=*/@eaDir/f@TenvEAStream* at=2"},
        {"the table is written", "kill call=write path=*/@eaDir/f@TenvEAStream* at=3"},
        {"the stream is renamed", "kill call=rename req=%R path=*/@eaDir/f@TenvEAStream"},
        {"the first old file goes", "kill call=unlink path=*/@eaDir/f/TENV? at=1"},
        {"the second old file goes", "kill call=unlink path=*/@eaDir/f/TENV? at=2"},
        {"the own folder goes", "kill call=unlink req=rmdir path=*/@eaDir/f"},
        {"the resource's flags are handed over", "kill call=syscall req=403"},
        {"the resource is renamed", "kill call=rename req=%R path=*/@eaDir/f@TenvResource"},
    };
    for (const bool noReplace : {true, false}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.step) + (noReplace ? "" : ", no no-replace rename"));
            ResetAppliance();
            ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
            ASSERT_TRUE(WriteFile(file_, "data", 0644));
            ASSERT_EQ(0, chmod(file_.c_str(), 0644));
            ASSERT_EQ(0, mkdir((dir_ + "/@eaDir").c_str(), 0777));
            ASSERT_EQ(0, mkdir(oldDir_.c_str(), 0777));
            Old("TENVa", "one", 1000);
            Old("TENVb", "two", 1000);
            ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", resource));
            std::string rule = r.rule;
            if (const size_t at = rule.find("%R"); at != std::string::npos) {
                rule.replace(at, 2, noReplace ? "noreplace" : "rename");
            }
            std::vector<std::string> rules = {rule};
            if (!noReplace) {
                rules.push_back("fail call=rename req=noreplace errno=ENOSYS");
            }
            KDouble::SetRules(rules);
            EXPECT_EQ(128 + SIGKILL, InChild([&] {
                          TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE);
                          TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM);
                          return 0;
                      }));
            KDouble::SetRules(noReplace ? std::vector<std::string>{} : std::vector<std::string>{rules[1]});
            EXPECT_LE(0, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE));
            EXPECT_LE(0, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
            EXPECT_EQ((std::map<std::string, std::string>{{"TENVa", "one"}, {"TENVb", "two"}}), StreamValues(stream_));
            EXPECT_EQ(resource, ReadFile(dir_ + "/@eaDir/f@TenvResource"));
            EXPECT_EQ(0444, ModeOf(file_));
            NoBuildLeft();
        }
    }
}

// An upgrade that cannot be finished (its build finds no room) places no
// stream and keeps every old file; an open that asks to create the stream
// then fails instead of making an empty one over them.
TEST_F(EAUpgrade, AnUpgradeWithNoRoomKeepsTheOldFiles)
{
    Old("TENVa", "one", 1000);
    Old("TENVb", "two", 1000);
    KDouble::SetRules({"fail call=write path=*/@eaDir/f@TenvEAStream* errno=ENOSPC"});
    EXPECT_EQ(-1, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    EXPECT_EQ(TLIBC_ERR_WRITE, TLIBCErrGet());
    EXPECT_EQ(-1, TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT));
    EXPECT_FALSE(PathExists(stream_));
    EXPECT_EQ("one", ReadFile(oldDir_ + "/TENVa"));
    EXPECT_EQ("two", ReadFile(oldDir_ + "/TENVb"));
    NoBuildLeft();
    // With room again, the next open converts both.
    KDouble::Clear();
    const int fd = TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ((std::map<std::string, std::string>{{"TENVa", "one"}, {"TENVb", "two"}}), StreamValues(stream_));
    EXPECT_FALSE(PathExists(oldDir_));
}

// A stream another writer made while the upgrade built its own wins: the
// build goes, the old files stay beside the stream that stands.
TEST_F(EAUpgrade, AStreamMadeMeanwhileWins)
{
    Old("TENVa", "one", 1000);
    KDouble::SetRules({"stop call=write path=*/@eaDir/f@TenvEAStream.up.*"});
    fflush(nullptr);
    const pid_t up = fork();
    if (up == 0) {
        _exit(TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
    }
    std::vector<int> stopped;
    for (int i = 0; i < 3000 && (stopped = KDouble::Stopped()).empty(); ++i) {
        usleep(10000);
    }
    ASSERT_EQ(stopped, std::vector<int>{up});
    KDouble::Clear();
    ASSERT_TRUE(WriteFile(stream_, ""));  // an empty stream, as a new file's open makes it
    kill(up, SIGCONT);
    int status = -1;
    ASSERT_EQ(up, waitpid(up, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ("", ReadFile(stream_));
    EXPECT_EQ("one", ReadFile(oldDir_ + "/TENVa"));
    NoBuildLeft();
}

// The build's name is known to the folder's users (the stream's name and
// the builder's pid): a link or a FIFO they put there is no build. It goes,
// nothing is written through it, and the old files are converted.
TEST_F(EAUpgrade, WhatStandsAtTheBuildsNameIsNoBuild)
{
    Old("TENVa", "one", 1000);
    const std::string build = dir_ + "/@eaDir/f@TenvEAStream.up." + std::to_string(getpid());
    ASSERT_TRUE(WriteFile("/tmp/victim", "root's", 0600));
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        unlink(stream_.c_str());
        Old("TENVa", "one", 1000);
        ASSERT_EQ(0, fifo ? mkfifo(build.c_str(), 0666) : symlink("/tmp/victim", build.c_str()));
        EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_STREAM));
        EXPECT_EQ((std::map<std::string, std::string>{{"TENVa", "one"}}), StreamValues(stream_));
        EXPECT_EQ("root's", ReadFile("/tmp/victim"));
        EXPECT_FALSE(PathExists(build));
    }
}

// A resource that another user put beside a file (the metadata folders are
// open to all, and a file can be renamed to the name) hands its flags to no
// file but its own owner's: root's private file stays private.
TEST_F(EAUpgrade, AResourceOfAnotherUserHandsNoFlags)
{
    ASSERT_EQ(0, chmod(file_.c_str(), 0600));
    ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", AppleDouble({{9, FinderInfo(0x4000)}, {14, AfpInfo(0)}})));
    ASSERT_EQ(0, chown((oldDir_ + "/TENV:Resource").c_str(), 1000, 1000));
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE));
    EXPECT_EQ(0600, ModeOf(file_));
    EXPECT_TRUE(KDouble::Records("syscall", "403").empty());
    EXPECT_TRUE(PathExists(dir_ + "/@eaDir/f@TenvResource"));
    // The owner's own resource speaks for the file.
    ResetAppliance();
    ASSERT_EQ(0, mkdir(dir_.c_str(), 0755));
    ASSERT_TRUE(WriteFile(file_, "data", 0600));
    ASSERT_EQ(0, chmod(file_.c_str(), 0600));
    ASSERT_EQ(0, chown(file_.c_str(), 1000, 1000));
    ASSERT_EQ(0, mkdir((dir_ + "/@eaDir").c_str(), 0777));
    ASSERT_EQ(0, mkdir(oldDir_.c_str(), 0777));
    ASSERT_TRUE(WriteFile(oldDir_ + "/TENV:Resource", AppleDouble({{9, FinderInfo(0x4000)}, {14, AfpInfo(0)}})));
    ASSERT_EQ(0, chown((oldDir_ + "/TENV:Resource").c_str(), 1000, 1000));
    EXPECT_EQ(0, TENVEAUpgrade(file_.c_str(), TENV_EA_RESOURCE));
    EXPECT_EQ(0622, ModeOf(file_));
}

// A share folder's own folder in "@eaDir" holds the file index's database,
// its journal and the switch's copies, the queue and its twin ("TENV@..."),
// beside old attributes and a renamed old stream: a rename of the share
// folder and an open of its stream carry them all as they are, and the
// stream takes only the old attribute.
TEST_F(EAMeta, TheFileIndexIsNoOldAttribute)
{
    const std::string ix = "/volume1/ix";
    ASSERT_EQ(0, mkdir(ix.c_str(), 0777));
    const std::map<std::string, std::string> kept = {
        {"TENV@.fileindexdb-journal", ""},
        {"TENV@.fileindexdb.~123.1", "copy"},
        {"TENV@file_index_queue", "a:/volume1/ix/x\n"},
        {"TENV@file_index_queue.tmp", "twin"},
        {"TENV@Thumb", "thumb"},
    };
    auto plant = [&](const std::string& name) {
        const std::string own = "/volume1/@eaDir/" + name;
        ASSERT_EQ(0, mkdir("/volume1/@eaDir", 0777));
        ASSERT_EQ(0, mkdir(own.c_str(), 0777));
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open((own + "/TENV@.fileindexdb").c_str(), &db));
        ASSERT_EQ(SQLITE_OK,
                  sqlite3_exec(db, "CREATE TABLE f(p TEXT); INSERT INTO f VALUES('x');", nullptr, nullptr, nullptr));
        sqlite3_close(db);
        for (const auto& [n, v] : kept) {
            ASSERT_TRUE(WriteFile(own + "/" + n, v));
        }
        ASSERT_TRUE(WriteFile(own + "/TENVcomment", "comment"));
    };
    auto whole = [&](const std::string& name) {
        const std::string own = "/volume1/@eaDir/" + name;
        for (const auto& [n, v] : kept) {
            EXPECT_EQ(v, ReadFile(own + "/" + n)) << n;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((own + "/TENV@.fileindexdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
        EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "SELECT p FROM f;", nullptr, nullptr, nullptr));
        sqlite3_close(db);
        EXPECT_FALSE(PathExists(own + "/TENVcomment"));
        EXPECT_EQ((std::map<std::string, std::string>{{"TENVcomment", "comment"}}),
                  StreamValues("/volume1/@eaDir/" + name + "@TenvEAStream"));
    };
    plant("ix");
    ASSERT_EQ(0, rename(ix.c_str(), "/volume1/ix2"));
    EXPECT_EQ(0, TENVEARename(ix.c_str(), "/volume1/ix2", FS_TYPE_EXT3, nullptr));
    whole("ix2");
    ResetAppliance();
    ASSERT_EQ(0, mkdir(ix.c_str(), 0777));
    plant("ix");
    const int fd = TENVEAOpen(1, ix.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    whole("ix");
}

TEST_F(EAMeta, ArchiveBits)
{
    EXPECT_EQ(0, EASetArchiveBit(file_.c_str()));
    EXPECT_EQ(0x2u, AttrWord(file_));
    KDouble::AddRule("attr path=" + dir_ + " value=0x6");
    EXPECT_EQ(0x6u, AttrWord(dir_));
    EXPECT_EQ(0, TENVBackupCleanDirArchiveBit(dir_.c_str()));
    EXPECT_EQ(0x4u, AttrWord(dir_));
    auto recs = KDouble::Records("fcntl");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ("F_SETSMB_ARCHIVE", recs[0].request);
    EXPECT_EQ(file_, recs[0].path);
    EXPECT_EQ("F_CLRSMB_ARCHIVE", recs[1].request);
    // Anyone who writes to the folder can put a link or a FIFO in a file's
    // place: the bit never goes to what a link leads to, and a FIFO with no
    // writer holds nothing up (the alarm only ends a call that hangs).
    const std::string victim = "/volume1/victim", link = dir_ + "/l", fifo = dir_ + "/p";
    ASSERT_TRUE(WriteFile(victim, "v"));
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    EXPECT_EQ(-1, EASetArchiveBit(link.c_str()));
    EXPECT_EQ(0u, AttrWord(victim));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    EXPECT_EQ(0, InChild([&fifo] {
                  alarm(10);
                  EASetArchiveBit(fifo.c_str());
                  return 0;
              }));
    // A command the file system refuses is the caller's result, or ignored.
    KDouble::AddRule("fail call=fcntl errno=EINVAL");
    EXPECT_EQ(-1, EASetArchiveBit(file_.c_str()));
    EXPECT_EQ(0, TENVBackupCleanDirArchiveBit(dir_.c_str()));
    EXPECT_EQ(-1, EASetArchiveBit((dir_ + "/none").c_str()));
    EXPECT_EQ(-1, TENVBackupCleanDirArchiveBit((dir_ + "/none").c_str()));
    EXPECT_EQ(0x0900, TLIBCErrGet());
    EXPECT_NE(std::string::npos, SyslogText().find("opendir() failed!! szDir=[/volume1/share/none]"));
}

// A folder of /volume1 that answers as the appliance's HFS+ driver.
class EAHfs : public ApplianceTest {
protected:
    const std::string mac_ = "/volume1/mac";
    const std::string file_ = mac_ + "/f";
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_EQ(0, mkdir(mac_.c_str(), 0777));
        ASSERT_TRUE(WriteFile(file_, "data"));
        ASSERT_EQ(0, chmod(file_.c_str(), 0644));
        KDouble::SetRules({"statfs mount=" + mac_ + " magic=0x482B", "hfsplus mount=" + mac_});
    }
    // The file's modes while its fork was reached.
    static std::vector<std::string> ForkModes()
    {
        std::vector<std::string> out;
        for (const auto& r : KDouble::Records("rsrc")) {
            out.push_back(r.request + " " + r.Key("mode"));
        }
        return out;
    }
};

TEST_F(EAHfs, ResourceFork)
{
    const char* fork = TENV_EA_RESOURCE_FORK;
    char buf[64];
    errno = 0;
    EXPECT_EQ(-1, TENVEAXattrGet(file_.c_str(), fork, buf, 0));
    EXPECT_EQ(ENODATA, errno);
    EXPECT_EQ(0x0700, TLIBCErrGet());
    EXPECT_EQ(-1, TENVEAXattrSet(file_.c_str(), fork, "hello", 5, TENV_EA_XATTR_REPLACE));
    EXPECT_EQ(ENODATA, errno);
    EXPECT_EQ(0, TENVEAXattrSet(file_.c_str(), fork, "hello", 5, TENV_EA_XATTR_CREATE));
    EXPECT_EQ(-1, TENVEAXattrSet(file_.c_str(), fork, "again", 5, TENV_EA_XATTR_CREATE));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(0, TENVEAXattrSet(file_.c_str(), fork, "hello world", 11, 0));
    EXPECT_EQ(11, TENVEAXattrGet(file_.c_str(), fork, nullptr, 0));
    EXPECT_EQ(-1, TENVEAXattrGet(file_.c_str(), fork, buf, 5));
    EXPECT_EQ(ERANGE, errno);
    EXPECT_EQ(0xBF00, TLIBCErrGet());
    ASSERT_EQ(11, TENVEAXattrGet(file_.c_str(), fork, buf, sizeof buf));
    EXPECT_EQ("hello world", std::string(buf, 11));
    // The fork is reached with the owner-execute bit set; the mode is put
    // back after every call, failed ones too.
    EXPECT_EQ(0644, ModeOf(file_));
    for (const std::string& m : ForkModes()) {
        EXPECT_NE(std::string::npos, m.find(" 0744")) << m;
    }
    EXPECT_FALSE(ForkModes().empty());
}

TEST_F(EAHfs, ExecutableFileIsLeftAlone)
{
    ASSERT_EQ(0, chmod(file_.c_str(), 0755));
    EXPECT_EQ(0, TENVEAXattrSet(file_.c_str(), TENV_EA_RESOURCE_FORK, "x", 1, 0));
    EXPECT_EQ((std::vector<std::string>{"open 0755"}), ForkModes());
    EXPECT_EQ(0755, ModeOf(file_));
}

// Anyone who writes to the folder can put a link in the file's place: the
// mode of what it leads to is never changed, not even for the call.
TEST_F(EAHfs, LinkInTheFilesPlaceLendsNoModeToWhatItLeadsTo)
{
    const std::string victim = mac_ + "/victim", link = mac_ + "/l";
    ASSERT_TRUE(WriteFile(victim, "v"));
    ASSERT_EQ(0, chmod(victim.c_str(), 0600));
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    char buf[8];
    EXPECT_EQ(-1, TENVEAXattrSet(link.c_str(), TENV_EA_RESOURCE_FORK, "x", 1, 0));
    EXPECT_EQ(-1, TENVEAXattrGet(link.c_str(), TENV_EA_RESOURCE_FORK, buf, sizeof buf));
    EXPECT_EQ((std::vector<std::string>{}), ForkModes());
    EXPECT_EQ(0600, ModeOf(victim));
}

TEST_F(EAHfs, ForkOfNoFile)
{
    char buf[8];
    ASSERT_EQ(0, mkdir((mac_ + "/d").c_str(), 0755));
    for (const std::string& p : {mac_ + "/none", mac_ + "/d"}) {
        EXPECT_EQ(-1, TENVEAXattrGet(p.c_str(), TENV_EA_RESOURCE_FORK, buf, sizeof buf)) << p;
        EXPECT_EQ(0x0700, TLIBCErrGet()) << p;
        EXPECT_EQ(-1, TENVEAXattrSet(p.c_str(), TENV_EA_RESOURCE_FORK, "x", 1, 0)) << p;
        EXPECT_EQ(0x0700, TLIBCErrGet()) << p;
    }
    EXPECT_NE(std::string::npos, SyslogText().find("Fail to stat(/volume1/mac/none)"));
}

TEST_F(EAHfs, EffectiveUidComesBack)
{
    std::string file = file_;
    EXPECT_EQ(0, InChild([file] {
                  if (seteuid(65534) != 0) {
                      return 2;
                  }
                  char buf[8];
                  int got = static_cast<int>(TENVEAXattrGet(file.c_str(), TENV_EA_RESOURCE_FORK, buf, sizeof buf));
                  EXPECT_EQ(-1, got);
                  EXPECT_EQ(ENODATA, errno);
                  EXPECT_EQ(65534u, geteuid());
                  EXPECT_EQ(0644, ModeOf(file));
                  return geteuid() == 65534 ? 0 : 1;
              }));
}

TEST_F(EAHfs, NamesWithoutNamespace)
{
    unsigned char info[32] = {};
    info[8] = 0x40;
    EXPECT_EQ(0, TENVEAXattrSet(file_.c_str(), "com.apple.FinderInfo", info, sizeof info, 0));
    unsigned char got[32] = {};
    EXPECT_EQ(32, TENVEAXattrGet(file_.c_str(), "com.apple.FinderInfo", got, sizeof got));
    EXPECT_EQ(0, memcmp(info, got, sizeof got));
    // Kept below as a user attribute, listed back without the namespace.
    EXPECT_EQ(32, lgetxattr(file_.c_str(), "user.com.apple.FinderInfo", got, sizeof got));
    TLIBSZLIST* list = TLIBCSzListAlloc(256);
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(0, TENVEAXattrEnum(file_.c_str(), &list));
    ASSERT_EQ(1, list->nItem);
    EXPECT_STREQ("com.apple.FinderInfo", TLIBCSzListGet(list, 0));
    TLIBCSzListFree(list);
}

TEST_F(EAHfs, CompanionDirectoryIsInvisibleToTheFinder)
{
    int fd = TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    unsigned char want[32] = {}, got[32] = {};
    want[8] = 0x40;
    ASSERT_EQ(32, getxattr((mac_ + "/@eaDir").c_str(), "com.apple.FinderInfo", got, sizeof got));
    EXPECT_EQ(0, memcmp(want, got, sizeof got));
}

TEST_F(EAMeta, XattrEnumOnExt4)
{
    TLIBSZLIST* list = TLIBCSzListAlloc(256);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(-1, TENVEAXattrEnum(file_.c_str(), &list));
    EXPECT_EQ(0x2A00, TLIBCErrGet());
    ASSERT_EQ(0, TENVEAXattrSet(file_.c_str(), "user.one", "1", 1, 0));
    ASSERT_EQ(0, TENVEAXattrSet(file_.c_str(), "user.two", "22", 2, 0));
    EXPECT_EQ(-1, TENVEAXattrSet(file_.c_str(), "user.two", "3", 1, TENV_EA_XATTR_CREATE));
    EXPECT_EQ(EEXIST, errno);
    ASSERT_EQ(0, TENVEAXattrEnum(file_.c_str(), &list));
    ASSERT_EQ(2, list->nItem);
    EXPECT_GE(TLIBCSzListFind(list, "user.one"), 0);
    EXPECT_GE(TLIBCSzListFind(list, "user.two"), 0);
    char buf[4];
    EXPECT_EQ(2, TENVEAXattrGet(file_.c_str(), "user.two", buf, sizeof buf));
    TLIBCSzListFree(list);
    EXPECT_EQ(-1, TENVEAXattrEnum(file_.c_str(), nullptr));
    EXPECT_EQ(0x0D00, TLIBCErrGet());
}

}  // namespace
