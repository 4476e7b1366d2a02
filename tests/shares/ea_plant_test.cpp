// A file's metadata copied and moved while a user of the share (uid 1000)
// plants links, FIFOs and other names in the metadata folders, which are
// open to all: after the destination's folder is made, after the source's
// folder was listed, or before the call. Nothing outside the file's own
// metadata is touched or read, and every call returns.
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "apple_double.h"
#include "appliance.h"
#include "kdouble.h"
#include "plants.h"
#include "qvx/raii.h"
#include "shares/copy.h"
#include "shares/ea.h"
#include "storage/fs.h"

namespace {

using qvxtest::AppleDouble;
using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::Plants;

constexpr char kSecret[] = "root's secret";

class EAPlant : public ApplianceTest {
protected:
    const std::string share_ = "/volume1/share", victim_ = "/volume1/victim", secretFile_ = victim_ + "/secret",
                      secret_ = AppleDouble({{9, std::string(32, 'F')}, {2, kSecret}});

    void SetUp() override
    {
        ApplianceTest::SetUp();
        Open(share_);
        for (const char* d : {"to", "fat", "mac"}) {
            Open(share_ + "/" + d);
        }
        KDouble::SetRules({"statfs mount=" + share_ + "/fat magic=0x4D44",
                           "statfs mount=" + share_ + "/mac magic=0x482B", "hfsplus mount=" + share_ + "/mac"});
        // Another volume, for moves that cannot rename.
        ASSERT_EQ(0, mkdir("/volume2", 0755));
        ASSERT_EQ(0, mount("tmpfs", "/volume2", "tmpfs", 0, "mode=0777"));
    }
    void TearDown() override
    {
        umount("/volume2");
        ApplianceTest::TearDown();
    }
    // Root's own, afresh for each case: a folder no user may enter and a
    // file only root reads.
    void Victim()
    {
        ASSERT_EQ(0, system(("rm -rf " + victim_).c_str()));
        ASSERT_EQ(0, mkdir(victim_.c_str(), 0700));
        ASSERT_TRUE(WriteFile(secretFile_, secret_, 0600));
    }
    // A folder open to all, as the share's and the metadata's are.
    static void Open(const std::string& dir)
    {
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
        ASSERT_EQ(0, chmod(dir.c_str(), 0777));
    }
    // What the user plants at path, in place of what stands there.
    enum What { kLinkToFolder, kLinkToSecret, kFifo };
    bool Plant(What what, const std::string& path) const
    {
        unlink(path.c_str());
        switch (what) {
        case kLinkToFolder:
            return symlink(victim_.c_str(), path.c_str()) == 0;
        case kLinkToSecret:
            return symlink(secretFile_.c_str(), path.c_str()) == 0;
        case kFifo:
            return mkfifo(path.c_str(), 0666) == 0;
        }
        return false;
    }
    // Root's folder and file are as they were, and no file below root
    // holds the secret (a copy read through a link).
    void NothingElseTouched(const std::string& root)
    {
        EXPECT_EQ(secret_, ReadFile(secretFile_));
        struct stat st {};
        EXPECT_TRUE(stat(secretFile_.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600 && st.st_nlink == 1);
        EXPECT_EQ(std::set<std::string>{"secret"}, Names(victim_));
        EXPECT_EQ(std::vector<std::string>{}, FilesHolding(root, kSecret)) << "copies of root's file";
    }
    // The regular files below root (no link followed) that hold text.
    static std::vector<std::string> FilesHolding(const std::string& root, const std::string& text)
    {
        static std::vector<std::string>* found;
        static const std::string* needle;
        std::vector<std::string> out;
        found = &out;
        needle = &text;
        nftw(
            root.c_str(),
            [](const char* p, const struct stat* s, int type, struct FTW*) {
                if (type == FTW_F && S_ISREG(s->st_mode) && ReadFile(p).find(*needle) != std::string::npos) {
                    found->push_back(p);
                }
                return 0;
            },
            16, FTW_PHYS);
        return out;
    }
    // How many calls of the ACL tool, past the first skip, acted on the file
    // or folder at path (any of the paths it was given named it as it ran).
    static size_t AclToolCallsOn(const std::string& path, size_t skip)
    {
        const std::string id = PathId(path);
        const std::vector<std::string> records = ToolRecords("tenvacltool", "names");
        size_t calls = 0;
        for (size_t i = skip; i < records.size(); ++i) {
            calls += records[i].find(id) == 0 || records[i].find("\n" + id) != std::string::npos ? 1 : 0;
        }
        return calls;
    }
    static std::set<std::string> Names(const std::string& dir)
    {
        std::set<std::string> names;
        qvx::Dir d(opendir(dir.c_str()));
        while (const char* n = d ? EAReadDirName(d.get()) : nullptr) {
            names.insert(n);
        }
        return names;
    }
};

// The entries of the file's own folder (thumbnails and the like), with a
// link or a FIFO planted where one is taken from or put.
TEST_F(EAPlant, PerFileFolder)
{
    // kRootsOtherName: root's file linked in at an entry's name before the
    // call, as a kernel that lets users link others' files allows (this one
    // does not: root plants it here).
    enum When { kRootsOtherName, kDestinationMade, kSourceListed };
    struct Row {
        const char* name;
        When when;
        What what;
        bool move;
    } rows[] = {
        {"link to a folder where an entry moves", kDestinationMade, kLinkToFolder, true},
        {"link to a folder where an entry is copied", kDestinationMade, kLinkToFolder, false},
        {"link to root's file where an entry moves", kDestinationMade, kLinkToSecret, true},
        {"link to root's file where an entry is copied", kDestinationMade, kLinkToSecret, false},
        {"listed entries turned into links to root's file", kSourceListed, kLinkToSecret, false},
        {"listed entries turned into FIFOs", kSourceListed, kFifo, false},
        {"an entry that is another name of root's file", kRootsOtherName, kLinkToSecret, false},
    };
    struct Destination {
        const char* name;
        std::string dir;
        int type;
    } destinations[] = {{"ext4", share_ + "/to", -1},
                        {"ext4 on another volume", "/volume2/share", FS_TYPE_EXT3},
                        {"FAT", share_ + "/fat", -1},
                        {"HFS+", share_ + "/mac", -1}};
    const std::vector<std::string> entries = {"a", "b", "c"};
    const std::string src = share_ + "/f", from = share_ + "/@eaDir/f";
    for (const Destination& d : destinations) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(d.name) + ": " + r.name);
            Victim();
            Open("/volume2/share");
            ASSERT_TRUE(WriteFile(src, "data"));
            ASSERT_TRUE(WriteFile(d.dir + "/g", "data"));
            Open(share_ + "/@eaDir");
            Open(from);
            for (const std::string& e : entries) {
                ASSERT_TRUE(WriteFile(from + "/" + e, "thumb " + e, 0777));
            }
            const std::string dst = d.dir + "/g", to = d.dir + "/@eaDir/g";
            Plants plants;
            switch (r.when) {
            case kRootsOtherName:
                ASSERT_EQ(0, unlink((from + "/b").c_str()));
                ASSERT_EQ(0, link(secretFile_.c_str(), (from + "/b").c_str()));
                break;
            case kDestinationMade:
                plants.WatchProgram("/usr/tenv/bin/tenvacltool");
                plants.When([&to] { return PathExists(to); });
                plants.Do([&](const std::string&) {
                    for (const std::string& e : entries) {
                        if (!Plant(r.what, to + "/" + e)) {
                            return false;
                        }
                    }
                    return true;
                });
                break;
            case kSourceListed:
                plants.WatchFolder(from);
                plants.Do([&](const std::string& opened) {
                    for (const std::string& e : entries) {
                        if (from + "/" + e != opened && !Plant(r.what, from + "/" + e)) {
                            return false;
                        }
                    }
                    return true;
                });
                break;
            }
            EXPECT_EQ(0, plants.Run([&] {
                return TENVEACopy(src.c_str(), dst.c_str(), r.move, 1, FS_TYPE_EXT3, d.type, 0, 0);
            }));
            EXPECT_EQ(r.when != kRootsOtherName, plants.planted());
            if (r.when == kRootsOtherName) {
                ASSERT_EQ(0, unlink((from + "/b").c_str()));
            }
            NothingElseTouched(share_);
            NothingElseTouched("/volume2");
            // What arrived is the file's own metadata, each entry open to
            // all; where only links were planted, all of it arrived.
            const std::set<std::string> arrived = Names(to);
            for (const std::string& e : arrived) {
                struct stat st {};
                EXPECT_TRUE(lstat((to + "/" + e).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                            (st.st_mode & 07777) == 0777)
                    << e;
                EXPECT_EQ("thumb " + e, ReadFile(to + "/" + e));
            }
            if (r.when == kDestinationMade) {
                EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), arrived);
            }
            EXPECT_EQ(!r.move, PathExists(from));
            ASSERT_EQ(0, system(("rm -rf " + share_ + "/@eaDir " + share_ + "/f " + d.dir + "/@eaDir " + d.dir +
                                 "/g /volume2/share")
                                    .c_str()));
        }
    }
}

// A link or a FIFO in the place of a stream or a "._" companion of the
// source, planted before the copy, for each kind of destination.
TEST_F(EAPlant, StreamsAndAppleDoubleCompanions)
{
    enum Call { kCopy, kOpen };
    struct Row {
        const char* name;
        const char* src;        // the file, below the share
        const char* companion;  // what the user plants at, below the share
        What what;
        const char* dst;  // below the share
        Call call;
    } rows[] = {
        {"FIFO at the attribute stream, to HFS+", "f", "@eaDir/f@TenvEAStream", kFifo, "mac/g", kCopy},
        {"FIFO at the resource stream, to HFS+", "f", "@eaDir/f@TenvResource", kFifo, "mac/g", kCopy},
        {"FIFO at the resource stream, to FAT", "f", "@eaDir/f@TenvResource", kFifo, "fat/g", kCopy},
        {"link to root's file at the resource stream, to FAT", "f", "@eaDir/f@TenvResource", kLinkToSecret, "fat/g",
         kCopy},
        {"FIFO at the attribute stream, to ext4", "f", "@eaDir/f@TenvEAStream", kFifo, "to/g", kCopy},
        {"FIFO at the \"._\" companion, FAT to ext4", "fat/f", "fat/._f", kFifo, "to/g", kCopy},
        {"FIFO at the \"._\" companion, FAT to FAT", "fat/f", "fat/._f", kFifo, "fat/g", kCopy},
        {"link to root's file at the \"._\" companion, FAT to FAT", "fat/f", "fat/._f", kLinkToSecret, "fat/g", kCopy},
        {"FIFO at the stream a reader opens", "f", "@eaDir/f@TenvEAStream", kFifo, "", kOpen},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Victim();
        const std::string src = share_ + "/" + r.src, dst = share_ + "/" + r.dst;
        ASSERT_TRUE(WriteFile(src, "data"));
        if (*r.dst != '\0') {
            ASSERT_TRUE(WriteFile(dst, "data"));
        }
        Open(share_ + "/@eaDir");
        ASSERT_TRUE(Plants::AsUser([&] { return Plant(r.what, share_ + "/" + r.companion); }));
        Plants plants;
        const int rc = plants.Run([&] {
            if (r.call == kOpen) {
                return TENVEAOpen(1, src.c_str(), TENV_EA_STREAM, O_RDONLY) == -1 ? 0 : 1;
            }
            TENVEACopy(src.c_str(), dst.c_str(), 0, 0, -1, -1, 0, 0);
            return 0;
        });
        EXPECT_EQ(0, rc);
        NothingElseTouched(share_);
        struct stat st {};
        EXPECT_EQ(0, lstat((share_ + "/" + r.companion).c_str(), &st));
        ASSERT_EQ(0, system(("rm -rf " + share_ + "/@eaDir " + share_ + "/f " + share_ + "/*/* " + share_ + "/*/._* " +
                             share_ + "/*/@eaDir")
                                .c_str()));
    }
}

// Older forms of a file's metadata converted into the current ones in the
// file's own folders: an old stream name renamed to its new one while the
// user puts a link to a folder at the new name just before the rename; a
// FIFO in the place of an old form, before the call or after the folder was
// read, is no old form, and the call returns.
TEST_F(EAPlant, OlderFormsConverted)
{
    const std::string file = share_ + "/f", dir = share_ + "/@eaDir/f";
    Victim();
    ASSERT_TRUE(WriteFile(file, "data"));
    Open(share_ + "/@eaDir");
    Open(dir);
    ASSERT_TRUE(WriteFile(dir + "/TENV:Thumb", "old thumb", 0777));
    {
        Plants plants;
        plants.WatchFolder(dir);
        plants.WatchProgram("/bin/mv");
        plants.Do([&](const std::string&) { return Plant(kLinkToFolder, dir + "/TENV@Thumb"); });
        EXPECT_EQ(0, plants.Run([&] { return TENVEAUpgrade(file.c_str(), "TENV:Thumb"); }));
        EXPECT_TRUE(plants.planted());
    }
    NothingElseTouched(share_);
    struct stat st {};
    EXPECT_TRUE(lstat((dir + "/TENV@Thumb").c_str(), &st) == 0 && S_ISREG(st.st_mode));
    EXPECT_EQ("old thumb", ReadFile(dir + "/TENV@Thumb"));
    EXPECT_FALSE(PathExists(dir + "/TENV:Thumb"));
    // A link at the old name is no old stream: nothing is taken through it.
    ASSERT_EQ(0, unlink((dir + "/TENV@Thumb").c_str()));
    ASSERT_EQ(0, symlink(secretFile_.c_str(), (dir + "/TENV:Thumb").c_str()));
    EXPECT_EQ(2, TENVEAUpgrade(file.c_str(), "TENV:Thumb"));
    EXPECT_FALSE(PathExists(dir + "/TENV@Thumb"));
    NothingElseTouched(share_);

    struct Row {
        const char* name;
        const char* fifo;  // below the share
        const char* stream;
        bool afterListing;  // else before the call
        int rc;
    } rows[] = {
        {"old resource", "@eaDir/f/TENV:Resource", TENV_EA_RESOURCE, false, 2},
        {"\"._\" companion", "._f", TENV_EA_STREAM, false, 2},
        {"old attribute file", "@eaDir/f/TENVa", TENV_EA_STREAM, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, system(("rm -rf " + dir + "/* " + share_ + "/._f " + share_ + "/@eaDir/f@*").c_str()));
        const std::string fifo = share_ + "/" + r.fifo;
        Plants plants;
        if (r.afterListing) {
            ASSERT_TRUE(WriteFile(dir + "/TENVa", "one", 0777));
            ASSERT_TRUE(WriteFile(dir + "/TENVb", "two", 0777));
            // The moment the new stream is made, its folder's entries read.
            plants.WatchFolder(share_ + "/@eaDir");
            plants.Do([&](const std::string&) { return Plant(kFifo, fifo); });
        } else {
            ASSERT_TRUE(Plants::AsUser([&] { return Plant(kFifo, fifo); }));
        }
        EXPECT_EQ(r.rc, plants.Run([&] { return TENVEAUpgrade(file.c_str(), r.stream); }));
        EXPECT_EQ(r.afterListing, plants.planted());
        EXPECT_EQ(0, lstat(fifo.c_str(), &st));
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A user exchanges her own folder with her link to another user's private
// folder while root converts, opens or renames the metadata of her file in
// it: held as the stream's build is made, as an old attribute file is
// opened, as it is removed, as the file's own folder is removed. The call
// acts on the folder it was given alone: the other user's attribute stays
// whole in his folder and reaches no file of hers, and hers is converted.
TEST_F(EAPlant, FolderExchangedForALinkDuringAnUpgrade)
{
    const std::string sh = share_ + "/sh", alice = sh + "/alice", sub = alice + "/sub", link = alice + "/link",
                      bob = sh + "/bob";
    constexpr uid_t kBob = 1001;
    enum Call { kUpgrade, kOpen, kRename };
    enum Moment { kUnswapped, kBuild, kOldOpen, kUnlink, kRmdir };
    const std::map<Moment, std::string> stops = {{kBuild, "stop call=open path=*/@eaDir/doc@TenvEAStream*"},
                                                 {kUnlink, "stop call=unlink path=*/@eaDir/doc/TENVcomment"},
                                                 {kRmdir, "stop call=unlink req=rmdir path=*/@eaDir/doc"}};
    auto own = [](const std::string& p, uid_t uid) { ASSERT_EQ(0, lchown(p.c_str(), uid, uid)) << p; };
    for (const Call call : {kUpgrade, kOpen, kRename}) {
        for (const Moment moment : {kUnswapped, kBuild, kOldOpen, kUnlink, kRmdir}) {
            SCOPED_TRACE("call " + std::to_string(call) + ", moment " + std::to_string(moment));
            ASSERT_EQ(0, system(("rm -rf " + sh).c_str()));
            ASSERT_EQ(0, mkdir(sh.c_str(), 0755));
            ASSERT_EQ(0, mkdir(alice.c_str(), 0755));
            own(alice, Plants::kUser);
            ASSERT_EQ(0, mkdir(sub.c_str(), 0755));
            own(sub, Plants::kUser);
            ASSERT_EQ(0, symlink(bob.c_str(), link.c_str()));
            own(link, Plants::kUser);
            ASSERT_EQ(0, mkdir(bob.c_str(), 0700));
            own(bob, kBob);
            for (const auto& [dir, uid, value] : {std::tuple{sub, Plants::kUser, "ALICE"}, {bob, kBob, "BOB-SECRET"}}) {
                ASSERT_TRUE(WriteFile(dir + "/doc", "data", 0600));
                own(dir + "/doc", uid);
                Open(dir + "/@eaDir");
                Open(dir + "/@eaDir/doc");
                ASSERT_TRUE(WriteFile(dir + "/@eaDir/doc/TENVcomment", value, 0600));
                own(dir + "/@eaDir/doc/TENVcomment", uid);
            }
            if (call == kRename) {
                ASSERT_EQ(0, rename((sub + "/doc").c_str(), (sub + "/doc2").c_str()));
            }
            const std::function<int()> run = [&] {
                const std::string doc = sub + "/doc";
                if (call == kUpgrade) {
                    return TENVEAUpgrade(doc.c_str(), TENV_EA_STREAM) == 0 ? 0 : 1;
                }
                if (call == kRename) {
                    return TENVEARename(doc.c_str(), (sub + "/doc2").c_str(), FS_TYPE_EXT3, nullptr) == 0 ? 0 : 1;
                }
                const int fd = TENVEAOpen(1, doc.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
                return fd >= 0 && close(fd) == 0 ? 0 : 1;
            };
            auto exchange = [&] {
                return renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
            };
            if (moment == kUnswapped) {
                EXPECT_EQ(0, InChild(run));
            } else if (moment == kOldOpen) {
                Plants plants;
                plants.WatchFolder(sub + "/@eaDir/doc");
                plants.Do([&](const std::string&) { return exchange(); });
                EXPECT_EQ(0, plants.Run(run));
                EXPECT_TRUE(plants.planted());
            } else {
                KDouble::SetRules({stops.at(moment)});
                fflush(nullptr);
                const pid_t pid = fork();
                if (pid == 0) {
                    _exit(run());
                }
                // (The record of stopped processes runs on across rows.)
                bool stopped = false;
                for (int i = 0; i < 3000 && !stopped; ++i) {
                    const std::vector<int> all = KDouble::Stopped();
                    stopped = std::find(all.begin(), all.end(), pid) != all.end();
                    usleep(stopped ? 0 : 10000);
                }
                EXPECT_TRUE(stopped);
                EXPECT_TRUE(Plants::AsUser(exchange));
                KDouble::Clear();
                kill(pid, SIGCONT);
                int status = -1;
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
            // Bob's folder as it was; his value in no file of hers.
            EXPECT_EQ("BOB-SECRET", ReadFile(bob + "/@eaDir/doc/TENVcomment"));
            EXPECT_EQ(std::set<std::string>{"doc"}, Names(bob + "/@eaDir"));
            EXPECT_EQ(std::set<std::string>{"TENVcomment"}, Names(bob + "/@eaDir/doc"));
            EXPECT_EQ(std::vector<std::string>{}, FilesHolding(alice, "BOB-SECRET"));
            // Hers converted, in her folder wherever it stands now.
            const std::string hers =
                (moment == kUnswapped ? sub : link) + "/@eaDir/" + (call == kRename ? "doc2" : "doc") + "@TenvEAStream";
            EXPECT_NE(std::string::npos, ReadFile(hers).find("ALICE")) << hers;
            EXPECT_FALSE(PathExists((moment == kUnswapped ? sub : link) + "/@eaDir/doc/TENVcomment"));
        }
    }
}

// The folder that holds a file's "@eaDir" is the share's, so its users can
// put a link to root's folder in the place of "@eaDir" just after it is
// made (while the tool that sets its access list runs). Nothing the call
// then makes, moves, opens or removes lands in root's folder.
TEST_F(EAPlant, MetadataFolderSwappedForALink)
{
    enum Call { kCopy, kRename, kOpen };
    struct Row {
        const char* name;
        Call call;
        bool streams;  // else "@eaDir" is first made for the file's own folder
    } rows[] = {
        {"the copy makes the file's own folder", kCopy, false},
        {"the rename moves the streams", kRename, true},
        {"the rename moves the file's own folder", kRename, false},
        {"a writer makes a stream", kOpen, false},
    };
    const std::string file = share_ + "/f", eaDir = share_ + "/@eaDir", dst = share_ + "/to/g",
                      dstEaDir = share_ + "/to/@eaDir";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Victim();
        ASSERT_TRUE(WriteFile(file, "data"));
        Open(eaDir);
        Open(eaDir + "/f");
        ASSERT_TRUE(WriteFile(eaDir + "/f/thumb", "thumb", 0777));
        if (r.streams) {
            ASSERT_TRUE(WriteFile(eaDir + "/f@TenvResource", "resource", 0777));
        }
        ASSERT_TRUE(WriteFile(dst, "data"));
        const size_t aclCalls = ToolCalls("tenvacltool").size();
        Plants plants;
        plants.WatchProgram("/usr/tenv/bin/tenvacltool");
        plants.When([&] { return PathExists(dstEaDir); });
        plants.Do([&](const std::string&) {
            return rename(dstEaDir.c_str(), (share_ + "/to/away").c_str()) == 0 &&
                   symlink(victim_.c_str(), dstEaDir.c_str()) == 0;
        });
        plants.Run([&] {
            switch (r.call) {
            case kCopy:
                TENVEACopy(file.c_str(), dst.c_str(), 0, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0);
                return 0;
            case kRename:
                TENVEARename(file.c_str(), dst.c_str(), FS_TYPE_EXT3, nullptr);
                return 0;
            case kOpen: {
                const int fd = TENVEAOpen(1, dst.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
                if (fd >= 0) {
                    close(fd);
                }
                return 0;
            }
            }
            return 0;
        });
        EXPECT_TRUE(plants.planted());
        NothingElseTouched(share_);
        // The ACL tool, run for the folder made, acted on that folder,
        // never on root's that the link leads to.
        EXPECT_EQ(0u, AclToolCallsOn(victim_, aclCalls));
        ASSERT_EQ(0, system(("rm -rf " + eaDir + " " + file + " " + share_ + "/to/*").c_str()));
    }
}

// The copy engine runs the ACL tool on what it made (a file's ACL, a new
// metadata folder, a file's own folder in it) while a user who writes the
// folder holding the copy's top (a share's) exchanges that top for a link to
// a tree of their own whose names lead to root's folder and file: the tool
// acts on what the copy made, never on root's.
TEST_F(EAPlant, AclToolActsOnWhatTheCopyMade)
{
    struct Row {
        const char* name;
        const char* made;  // below the copy: the tool's run once it stands
    } rows[] = {{"the file's ACL copied", "secret"}, {"its metadata folder made", "@eaDir"}};
    // The file bears the name of root's file in root's folder.
    const std::string src = share_ + "/src", dst = share_ + "/to/dst", mine = share_ + "/to/mine";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Victim();
        Open(src);
        ASSERT_TRUE(WriteFile(src + "/secret", "data"));
        Open(src + "/@eaDir");
        Open(src + "/@eaDir/secret");
        ASSERT_TRUE(WriteFile(src + "/@eaDir/secret@TenvEAStream", "stream", 0777));
        ASSERT_TRUE(WriteFile(src + "/@eaDir/secret/thumb", "thumb", 0777));
        const size_t aclCalls = ToolCalls("tenvacltool").size();
        Plants plants;
        plants.WatchProgram("/usr/tenv/bin/tenvacltool");
        plants.When([&] { return PathExists(dst + "/" + r.made); });
        plants.Do([&](const std::string&) {
            return mkdir(mine.c_str(), 0755) == 0 && symlink(secretFile_.c_str(), (mine + "/secret").c_str()) == 0 &&
                   symlink(victim_.c_str(), (mine + "/@eaDir").c_str()) == 0 &&
                   rename(dst.c_str(), (share_ + "/to/away").c_str()) == 0 && symlink(mine.c_str(), dst.c_str()) == 0;
        });
        TENV_COPY_OPT opt{};
        opt.bCopyACL = 1;
        EXPECT_EQ(0,
                  plants.Run([&] { return TENVCopyFileCopyDirectory(src.c_str(), dst.c_str(), &opt) == 0 ? 0 : 1; }));
        EXPECT_TRUE(plants.planted());
        NothingElseTouched(share_);
        EXPECT_EQ(0u, AclToolCallsOn(victim_, aclCalls));
        EXPECT_EQ(0u, AclToolCallsOn(secretFile_, aclCalls));
        EXPECT_EQ("data", ReadFile(share_ + "/to/away/secret"));
        ASSERT_EQ(0, system(("rm -rf " + src + " " + share_ + "/to/*").c_str()));
    }
}

// The copy engine carrying a file's metadata between two ext volumes, where
// a user linked root's file into the source's metadata folder (as a stream,
// and as an entry of the file's own folder, which the copy makes open to
// all; this kernel lets no user link another's file: root plants it here):
// root's file is no metadata of the share's, and nothing of it is copied.
TEST_F(EAPlant, EngineCarriesNoOtherNameOfRootsFile)
{
    Victim();
    const std::string src = share_ + "/src", dst = share_ + "/to/dst";
    Open(src);
    ASSERT_TRUE(WriteFile(src + "/f", "data"));
    Open(src + "/@eaDir");
    Open(src + "/@eaDir/f");
    ASSERT_TRUE(WriteFile(src + "/@eaDir/f/thumb", "thumb", 0777));
    ASSERT_EQ(0, link(secretFile_.c_str(), (src + "/@eaDir/f@TenvEAStream").c_str()));
    ASSERT_EQ(0, link(secretFile_.c_str(), (src + "/@eaDir/f/cover").c_str()));
    EXPECT_EQ(0, TENVCopyFileCopyDirectory(src.c_str(), dst.c_str(), nullptr));
    EXPECT_EQ("data", ReadFile(dst + "/f"));
    EXPECT_EQ("thumb", ReadFile(dst + "/@eaDir/f/thumb"));
    ASSERT_EQ(0, unlink((src + "/@eaDir/f@TenvEAStream").c_str()));
    ASSERT_EQ(0, unlink((src + "/@eaDir/f/cover").c_str()));
    NothingElseTouched(share_);
}

// A stream root keeps private, copied onto a name where a user of the share
// put a file of their own first: the copy does not become the user's.
TEST_F(EAPlant, CopyOntoAUsersFile)
{
    const std::string file = share_ + "/f", dst = share_ + "/to/g", stream = share_ + "/to/@eaDir/g@TenvEAStream";
    ASSERT_TRUE(WriteFile(file, "data"));
    ASSERT_TRUE(WriteFile(dst, "data"));
    Open(share_ + "/@eaDir");
    Open(share_ + "/to/@eaDir");
    ASSERT_TRUE(WriteFile(share_ + "/@eaDir/f@TenvEAStream", "private attributes", 0600));
    ASSERT_TRUE(Plants::AsUser([&] { return WriteFile(stream, "mine", 0666); }));
    EXPECT_EQ(0, TENVEACopy(file.c_str(), dst.c_str(), 0, 0, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0));
    EXPECT_EQ("private attributes", ReadFile(stream));
    struct stat st {};
    ASSERT_EQ(0, lstat(stream.c_str(), &st));
    EXPECT_EQ(0u, st.st_uid);
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_FALSE(Plants::AsUser([&] { return qvx::Fd(open(stream.c_str(), O_RDONLY)).get() >= 0; }));
}

// A move of a file's metadata while a user of the share puts a link to
// another folder of metadata (root's) in the place of the source's "@eaDir"
// as the first stream is read: what the move removes at the old place is
// never what that folder holds under the same names.
TEST_F(EAPlant, SourceFolderSwappedDuringAMove)
{
    const std::string file = share_ + "/f", eaDir = share_ + "/@eaDir", dst = share_ + "/to/g";
    Victim();
    ASSERT_TRUE(WriteFile(victim_ + "/f@TenvEAStream", "root's attributes", 0600));
    ASSERT_TRUE(WriteFile(victim_ + "/f/thumb", "root's thumb", 0600));
    ASSERT_TRUE(WriteFile(file, "data"));
    ASSERT_TRUE(WriteFile(dst, "data"));
    Open(eaDir);
    Open(eaDir + "/f");
    ASSERT_TRUE(WriteFile(eaDir + "/f@TenvEAStream", "attributes", 0777));
    ASSERT_TRUE(WriteFile(eaDir + "/f/thumb", "thumb", 0777));
    Plants plants;
    plants.WatchFolder(eaDir);
    plants.Do([&](const std::string&) {
        return rename(eaDir.c_str(), (share_ + "/away").c_str()) == 0 && symlink(victim_.c_str(), eaDir.c_str()) == 0;
    });
    plants.Run([&] { return TENVEACopy(file.c_str(), dst.c_str(), 1, 1, FS_TYPE_EXT3, FS_TYPE_EXT3, 0, 0); });
    EXPECT_TRUE(plants.planted());
    EXPECT_EQ("root's attributes", ReadFile(victim_ + "/f@TenvEAStream"));
    EXPECT_EQ("root's thumb", ReadFile(victim_ + "/f/thumb"));
    EXPECT_EQ((std::set<std::string>{"f", "f@TenvEAStream", "secret"}), Names(victim_));
}

// The owner-execute bit that opens a file's resource fork on HFS+ is set
// and put back on that file alone, while a user of the share puts root's
// private file at its name as the fork is opened; the name then shows
// another file, and the fork is not written.
TEST_F(EAPlant, FileSwappedWhileItsForkIsWritten)
{
    const std::string file = share_ + "/mac/g", roots = share_ + "/mac/r", forks = "/var/lib/qvx-kdouble/rsrc";
    ASSERT_TRUE(WriteFile(file, "data", 0644));
    ASSERT_TRUE(WriteFile(roots, "root's own", 0600));
    mkdir(forks.c_str(), 0777);
    Plants plants;
    plants.WatchFolder(forks);
    plants.Do([&](const std::string&) {
        return rename(file.c_str(), (share_ + "/mac/away").c_str()) == 0 && rename(roots.c_str(), file.c_str()) == 0;
    });
    EXPECT_EQ(
        1, plants.Run([&] { return TENVEAXattrSet(file.c_str(), TENV_EA_RESOURCE_FORK, "fork", 4, 0) == 0 ? 0 : 1; }));
    EXPECT_TRUE(plants.planted());
    for (const std::string& f : {file, share_ + "/mac/away"}) {
        EXPECT_EQ("", ReadFile(f + "/rsrc")) << f;
    }
    struct stat st {};
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    ASSERT_EQ(0, lstat((share_ + "/mac/away").c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
}

// An old resource converted: the file's mode follows its flags, on the file
// whose resource it is, while a user of the share puts root's private file
// at its name as the old resource is read.
TEST_F(EAPlant, FileSwappedWhileItsOldResourceIsConverted)
{
    const std::string file = share_ + "/f", roots = share_ + "/r", dir = share_ + "/@eaDir/f";
    ASSERT_TRUE(WriteFile(file, "data", 0644));
    ASSERT_TRUE(WriteFile(roots, "root's own", 0600));
    Open(share_ + "/@eaDir");
    Open(dir);
    ASSERT_TRUE(WriteFile(dir + "/TENV:Resource", AppleDouble({{9, std::string(32, '\0')}, {2, "fork"}}), 0777));
    Plants plants;
    plants.WatchFolder(dir);
    plants.Do([&](const std::string&) {
        return rename(file.c_str(), (share_ + "/away").c_str()) == 0 && rename(roots.c_str(), file.c_str()) == 0;
    });
    plants.Run([&] { return TENVEAUpgrade((share_ + "/f").c_str(), TENV_EA_RESOURCE); });
    EXPECT_TRUE(plants.planted());
    struct stat st {};
    ASSERT_EQ(0, lstat(file.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

// The file's own folder, emptied by the conversion, removed while a user of
// the share puts a link to root's folder in the place of "@eaDir" as the
// old resource is read: root's folder of the same name stays.
TEST_F(EAPlant, MetadataFolderSwappedWhileAnOldResourceIsConverted)
{
    const std::string file = share_ + "/f", eaDir = share_ + "/@eaDir";
    Victim();
    ASSERT_EQ(0, mkdir((victim_ + "/f").c_str(), 0700));
    ASSERT_TRUE(WriteFile(file, "data", 0644));
    Open(eaDir);
    Open(eaDir + "/f");
    ASSERT_TRUE(WriteFile(eaDir + "/f/TENV:Resource", AppleDouble({{9, std::string(32, '\0')}, {2, "fork"}}), 0777));
    Plants plants;
    plants.WatchFolder(eaDir + "/f");
    plants.Do([&](const std::string&) {
        return rename(eaDir.c_str(), (share_ + "/away").c_str()) == 0 && symlink(victim_.c_str(), eaDir.c_str()) == 0;
    });
    plants.Run([&] { return TENVEAUpgrade(file.c_str(), TENV_EA_RESOURCE); });
    EXPECT_TRUE(plants.planted());
    EXPECT_EQ((std::set<std::string>{"f", "secret"}), Names(victim_));
}

// A copy to or from HFS+ whose source or destination a user of the share
// swaps for a link after the data was copied (before the metadata call, or
// as it opens the file for its fork): nothing the link leads to gains an
// attribute or a fork, and nothing of its attributes or fork reaches the
// copy. The link leads to root's program (in root's 0700 folder on the
// same volume) or to root's file in /etc.
TEST_F(EAPlant, LinkSwappedInAtAnHfsCopysNames)
{
    const std::string mac = share_ + "/mac", rootDir = mac + "/r", prog = rootDir + "/prog", etc = "/etc/qvx-root";
    const std::string userFinder(32, 'U'), rootFinder(32, 'R');
    enum When { kBefore, kAtOpen };
    struct Row {
        const char* name;
        const char* src;      // below the share
        const char* dst;      // below the share
        const char* swapped;  // the one of the two that becomes a link
        When when;
        bool toEtc;  // the link leads to root's file in /etc, else to root's program
    } rows[] = {
        {"ext4 to HFS+, destination", "f", "mac/g", "mac/g", kBefore, false},
        {"ext4 to HFS+, destination, to /etc", "f", "mac/g", "mac/g", kBefore, true},
        {"ext4 to HFS+, destination as its fork is opened", "f", "mac/g", "mac/g", kAtOpen, false},
        {"HFS+ to HFS+, destination", "mac/f", "mac/g", "mac/g", kBefore, false},
        {"HFS+ to HFS+, source", "mac/f", "mac/g", "mac/f", kBefore, false},
        {"HFS+ to HFS+, source as its fork is opened", "mac/f", "mac/g", "mac/f", kAtOpen, false},
        {"HFS+ to ext4, source", "mac/f", "to/g", "mac/f", kBefore, false},
        {"HFS+ to ext4, source as its fork is opened", "mac/f", "to/g", "mac/f", kAtOpen, false},
    };
    // Every attribute name, value and the fork of the file at path, as one
    // text.
    auto meta = [](const std::string& path) {
        std::string out;
        char names[4096], value[65536];
        const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(strlen(names + at)) + 1) {
            const ssize_t v = lgetxattr(path.c_str(), names + at, value, sizeof value);
            out += std::string(names + at) + "=" + (v < 0 ? "" : std::string(value, static_cast<size_t>(v))) + "\n";
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            out += "fork=" + ReadFile(path + "/rsrc");
        }
        return out;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, system(("rm -rf " + share_ + "/f* " + share_ + "/@eaDir " + share_ + "/to/* " + share_ +
                             "/to/@eaDir " + mac + "/*")
                                .c_str()));
        ASSERT_EQ(0, mkdir(rootDir.c_str(), 0700));
        ASSERT_TRUE(WriteFile(prog, "root's program", 0700));
        ASSERT_EQ(0, TENVEAXattrSet(prog.c_str(), TENV_EA_RESOURCE_FORK, kSecret, strlen(kSecret), 0));
        ASSERT_EQ(0, TENVEAXattrSet(prog.c_str(), "com.apple.FinderInfo", rootFinder.data(), 32, 0));
        ASSERT_EQ(0, TENVEAXattrSet(prog.c_str(), "secret", kSecret, strlen(kSecret), 0));
        ASSERT_TRUE(WriteFile(etc, "root's", 0600));
        const std::string progMeta = meta(prog), etcMeta = meta(etc);
        ASSERT_NE(std::string::npos, progMeta.find(std::string("fork=") + kSecret));

        const std::string src = share_ + "/" + r.src, dst = share_ + "/" + r.dst, swapped = share_ + "/" + r.swapped;
        ASSERT_TRUE(WriteFile(src, "data", 0644));
        ASSERT_TRUE(WriteFile(dst, "data", 0644));
        if (std::string(r.src) == "f") {
            Open(share_ + "/@eaDir");
            ASSERT_TRUE(
                WriteFile(share_ + "/@eaDir/f@TenvResource", AppleDouble({{9, userFinder}, {2, "user's fork"}}), 0777));
            const int fd = TENVEAOpen(1, src.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT);
            ASSERT_GE(fd, 0);
            TENV_EAS* eas = TENVEASOpen(fd, TENV_EAS_LOCK_WRITE);
            ASSERT_NE(nullptr, eas);
            EXPECT_EQ(6, TENVEASWrite(eas, "user.planted", "user's", 6, 0, 0));
            EXPECT_EQ(0, EASFlush(eas));
            TENVEASClose(eas);
            close(fd);
        } else {
            ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), TENV_EA_RESOURCE_FORK, "user's fork", 11, 0));
            ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), "com.apple.FinderInfo", userFinder.data(), 32, 0));
            ASSERT_EQ(0, TENVEAXattrSet(src.c_str(), "planted", "user's", 6, 0));
        }
        const std::string target = r.toEtc ? etc : prog;
        auto swap = [&] {
            return rename(swapped.c_str(), (swapped + ".away").c_str()) == 0 &&
                   symlink(target.c_str(), swapped.c_str()) == 0;
        };
        Plants plants;
        if (r.when == kBefore) {
            ASSERT_TRUE(Plants::AsUser(swap));
        } else {
            plants.WatchFolder(mac);
            plants.Do([&](const std::string& opened) { return opened == swapped && swap(); });
        }
        EXPECT_EQ(0, plants.Run([&] {
            TENVEACopy(src.c_str(), dst.c_str(), 0, 0, -1, -1, 0, 0);
            return 0;
        }));
        EXPECT_EQ(r.when == kAtOpen, plants.planted());
        struct stat st {};
        ASSERT_EQ(0, lstat(swapped.c_str(), &st));
        ASSERT_TRUE(S_ISLNK(st.st_mode));
        // What the link leads to is as it was.
        EXPECT_EQ(progMeta, meta(prog));
        EXPECT_EQ(etcMeta, meta(etc));
        // No copy holds anything of root's: neither a file below the share
        // nor the attributes and forks of the HFS+ files.
        std::vector<std::string> leaks;
        for (const std::string& p : {mac + "/f", mac + "/f.away", mac + "/g", mac + "/g.away"}) {
            if (meta(p).find(kSecret) != std::string::npos || meta(p).find(rootFinder) != std::string::npos) {
                leaks.push_back(p);
            }
        }
        EXPECT_EQ(std::vector<std::string>{}, leaks);
        Victim();
        NothingElseTouched(share_);
    }
}

// What a user of the share does to the source while the copy engine copies
// it, from the copy's progress call once a file's data is copied and before
// its metadata follows: puts another name of root's file at the file's name
// (a hard link, as a kernel that lets users link others' files allows; root
// plants it here), or exchanges the file's folder with a link to root's
// folder (RENAME_EXCHANGE).
struct MetaSwap {
    std::string copied;  // the copy of the file, whose arrival starts the swap
    std::function<bool()> swap;
    bool done = false;
} gMetaSwap;

void SwapBeforeTheMetadata(uint64_t, uint64_t)
{
    if (!gMetaSwap.done && ApplianceTest::PathExists(gMetaSwap.copied)) {
        gMetaSwap.done = true;
        EXPECT_TRUE(gMetaSwap.swap());
    }
}

// The metadata of a copied file goes from the file the copy read to the
// file it wrote, whatever stands at their names by then: nothing of root's
// file reaches the copy, and root's file keeps its own.
TEST_F(EAPlant, MetadataFollowsTheFileTheCopyRead)
{
    const std::string mac = share_ + "/mac", rootDir = mac + "/r";
    enum Swap { kHardLink, kFolderExchanged };
    struct Row {
        const char* name;
        const char* src;  // the tree copied, below the share
        const char* dst;  // its copy, below the share
        Swap swap;
    } rows[] = {
        {"HFS+ to HFS+, root's file linked in at the name", "mac/src", "mac/out", kHardLink},
        {"HFS+ to HFS+, the folder exchanged with a link", "mac/src", "mac/out", kFolderExchanged},
        {"HFS+ to ext4, root's file linked in at the name", "mac/src", "to/out", kHardLink},
        {"HFS+ to ext4, the folder exchanged with a link", "mac/src", "to/out", kFolderExchanged},
        {"ext4 to HFS+, the folder exchanged with a link", "src", "mac/out", kFolderExchanged},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(0, system(("rm -rf " + share_ + "/src " + share_ + "/to/out " + mac + "/*").c_str()));
        const std::string src = share_ + "/" + r.src, dst = share_ + "/" + r.dst;
        const bool macSrc = src.rfind(mac, 0) == 0;
        // Root's file, in root's own folder on the source's volume.
        const std::string roots = (macSrc ? rootDir : share_ + "/r") + "/f";
        ASSERT_EQ(0, system(("rm -rf " + share_ + "/r").c_str()));
        ASSERT_TRUE(WriteFile(roots, "root's data", 0600));
        ASSERT_EQ(0, chmod(roots.substr(0, roots.rfind('/')).c_str(), 0700));
        const std::string file = src + "/sub/f";
        ASSERT_TRUE(WriteFile(file, "data", 0644));
        if (macSrc) {
            for (const auto& [path, whose] : {std::pair{roots, kSecret}, std::pair{file, "user's"}}) {
                ASSERT_EQ(0, TENVEAXattrSet(path.c_str(), TENV_EA_RESOURCE_FORK, whose, strlen(whose), 0));
                ASSERT_EQ(0, TENVEAXattrSet(path.c_str(), "planted", whose, strlen(whose), 0));
            }
        } else {
            for (const auto& [path, whose] : {std::pair{roots, kSecret}, std::pair{file, "user's"}}) {
                const std::string dir = path.substr(0, path.rfind('/'));
                ASSERT_TRUE(WriteFile(dir + "/@eaDir/f@TenvResource",
                                      AppleDouble({{9, std::string(32, 'F')}, {2, whose}}), 0777));
            }
        }
        gMetaSwap = MetaSwap{};
        gMetaSwap.copied = dst + "/sub/f";
        gMetaSwap.swap = [&] {
            if (r.swap == kHardLink) {
                return rename(file.c_str(), (file + ".away").c_str()) == 0 && link(roots.c_str(), file.c_str()) == 0;
            }
            const std::string link = src + "/l", sub = src + "/sub";
            return symlink(roots.substr(0, roots.rfind('/')).c_str(), link.c_str()) == 0 &&
                   renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
        };
        TENV_COPY_OPT opt{};
        opt.pfnProgress = SwapBeforeTheMetadata;
        EXPECT_EQ(0, TENVCopyFileCopyDirectory(src.c_str(), dst.c_str(), &opt));
        EXPECT_TRUE(gMetaSwap.done);
        // The copy holds nothing of root's file: no attribute, no fork, no
        // companion.
        std::string got;
        char buf[4096];
        const std::string copy = dst + "/sub/f";
        for (const char* name : {"planted", TENV_EA_RESOURCE_FORK}) {
            const ssize_t n = TENVEAXattrGet(copy.c_str(), name, buf, sizeof buf);
            got += n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
        }
        EXPECT_EQ(std::string::npos, got.find(kSecret)) << got;
        Victim();
        NothingElseTouched(dst);
        EXPECT_EQ("root's data", ReadFile(roots));
    }
}

}  // namespace
