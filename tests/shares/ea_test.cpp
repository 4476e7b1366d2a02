// Metadata stream paths and the stream file: byte images, edits, locking.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/err.h"
#include "shares/ea.h"
#include "appliance.h"
#include "child_holder.h"
#include "full_volume.h"
#include "loopdev.h"
#include "qvx/raii.h"

namespace {

using qvxtest::ApplianceTest;
using Bytes = std::vector<unsigned char>;

std::string Path(int kind, const std::string& p, const char* s = "S")
{
    char buf[4096];
    return EAPath(kind, p.c_str(), s, buf, sizeof buf) == 0 ? buf : "ERR";
}

TEST(EAPath, CompanionPaths)
{
    char buf[4096];
    EXPECT_EQ("/d/@eaDir/f@S", Path(1, "/d/f/"));
    EXPECT_EQ("/d/@eaDir/f/S", Path(0, "/d/f"));
    EXPECT_EQ("@eaDir/f@S", Path(1, "f"));
    ASSERT_EQ(0, EADirPath(0, "/d/f", buf, sizeof buf));
    EXPECT_STREQ("/d/@eaDir/f", buf);
    ASSERT_EQ(0, EADirPath(1, "f", buf, sizeof buf));
    EXPECT_STREQ("@eaDir", buf);
    errno = 0;
    EXPECT_EQ(-1, EADirPath(1, "", buf, sizeof buf));
    EXPECT_EQ(ENOENT, errno);
    ASSERT_EQ(0, EAAdPath("/d/f", buf, sizeof buf));
    EXPECT_STREQ("/d/._f", buf);
    ASSERT_EQ(0, EAAdPath("f", buf, sizeof buf));
    EXPECT_STREQ("._f", buf);
    EXPECT_EQ(-1, EAAdPath(("/d/" + std::string(254, 'a')).c_str(), buf, sizeof buf));
    EXPECT_EQ(ENAMETOOLONG, errno);
    EXPECT_EQ(-1, EAPath(1, "/d/f", "S", buf, 12));
    EXPECT_EQ(0xC300, TLIBCErrGet());
    EXPECT_EQ(-1, EAPath(1, ("/" + std::string(4087, 'a')).c_str(), "S", buf, sizeof buf));
}

TEST(EAPath, LongNamesAreShortened)
{
    const std::string alphabet = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
    auto sumFrom241 = [](const std::string& n) {
        unsigned s = 0;
        for (size_t i = 241; i < n.size(); i++) {
            s += static_cast<unsigned char>(n[i]);
        }
        return s;
    };
    std::string n242(242, 'a'), n243(243, 'a');
    EXPECT_EQ("/@eaDir/" + n242 + "@S", Path(1, "/" + n242));
    EXPECT_EQ("/@eaDir/" + std::string(241, 'a') + alphabet[sumFrom241(n243) % 60] + "@S", Path(1, "/" + n243));

    std::string ext = std::string(296, 'b') + ".txt";
    std::string got = Path(1, "/" + ext);
    std::string shortened = std::string(237, 'b') + alphabet[sumFrom241(ext) % 60] + ".txt";
    EXPECT_EQ(242u, shortened.size());
    EXPECT_EQ("/@eaDir/" + shortened + "@S", got);

    std::string farDot = std::string(200, 'c') + "." + std::string(99, 'c');
    EXPECT_EQ("/@eaDir/" + farDot.substr(0, 241) + alphabet[sumFrom241(farDot) % 60] + "@S", Path(1, "/" + farDot));
}

TEST(EAPath, HiddenDirectories)
{
    struct {
        const char* name;
        int want;
    } cases[] = {{"@eaDir", 1},      {"@EADIR", 1}, {"@tmp", 1},   {".tenvarixworkingdirectory", 1},
                 {"/v/s/@eaDir", 1}, {"eaDir", 0},  {"@other", 0}, {"/v/@tmp/x", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, TENVEAIsHiddenDir(c.name)) << c.name;
    }
}

class EAStream : public ApplianceTest {
protected:
    std::string file_ = "/tmp/ea_stream";
    int fd_ = -1;
    void SetUp() override
    {
        ApplianceTest::SetUp();
        unlink(file_.c_str());
        fd_ = open(file_.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { close(fd_); }
    Bytes Contents() const
    {
        std::string s = ReadFile(file_);
        return Bytes(s.begin(), s.end());
    }
};

void Put32(Bytes& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        b[off + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
}

// A stream image built by hand from (name, value) pairs.
Bytes Image(const std::vector<std::pair<std::string, std::string>>& attrs)
{
    Bytes table;
    uint32_t tableSize = 0;
    for (const auto& a : attrs) {
        tableSize += (11 + static_cast<uint32_t>(a.first.size()) + 1 + 3) & ~3u;
    }
    uint32_t dataStart = 120 + tableSize, off = dataStart, dataLen = 0;
    for (const auto& a : attrs) {
        size_t at = table.size();
        size_t size = (11 + a.first.size() + 1 + 3) & ~3u;
        table.resize(at + size, 0);
        Put32(table, at, off);
        Put32(table, at + 4, static_cast<uint32_t>(a.second.size()));
        table[at + 10] = static_cast<unsigned char>(a.first.size() + 1);
        memcpy(&table[at + 11], a.first.data(), a.first.size());
        off += static_cast<uint32_t>(a.second.size());
        dataLen += static_cast<uint32_t>(a.second.size());
    }
    uint32_t total = dataStart + dataLen;
    Bytes b(120, 0);
    Put32(b, 0, 0x00051607);
    Put32(b, 4, 0x00020000);
    memcpy(&b[8], "Mac OS X        ", 16);
    b[25] = 2;
    Put32(b, 26, 9);
    Put32(b, 30, 50);
    Put32(b, 34, total - 50);
    Put32(b, 38, 2);
    Put32(b, 42, total);
    Put32(b, 84, 0x41545452);
    Put32(b, 92, total);
    Put32(b, 96, dataStart);
    Put32(b, 100, dataLen);
    b[119] = static_cast<unsigned char>(attrs.size());
    b.insert(b.end(), table.begin(), table.end());
    for (const auto& a : attrs) {
        b.insert(b.end(), a.second.begin(), a.second.end());
    }
    return b;
}

int Write(TENV_EAS* s, const std::string& name, const std::string& value, size_t pos = 0, int flags = 1)
{
    return TENVEASWrite(s, name.c_str(), value.data(), value.size(), pos, flags);
}

TEST_F(EAStream, WritesReplacesAndRemovesAsTheImage)
{
    TENV_EAS* s = TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(3, Write(s, "one", "abc"));
    EXPECT_EQ(Image({{"one", "abc"}}), Contents());
    EXPECT_EQ(2, Write(s, "second", "xy"));
    EXPECT_EQ(Image({{"one", "abc"}, {"second", "xy"}}), Contents());
    // Changing a value moves it to the end of the data.
    EXPECT_EQ(1, Write(s, "one", "Z", 1));
    EXPECT_EQ(Image({{"second", "xy"}, {"one", "aZc"}}), Contents());
    // Without the replace flag an existing attribute stays.
    errno = 0;
    EXPECT_EQ(-1, Write(s, "one", "q", 0, 0));
    EXPECT_EQ(EEXIST, errno);
    // Must-exist on a missing attribute: ENOENT and the stream unchanged.
    EXPECT_EQ(-1, Write(s, "none", "q", 0, 2));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(Image({{"second", "xy"}, {"one", "aZc"}}), Contents());
    // Removal through the table, then written back: the file shrinks too.
    Bytes buf(16);
    ASSERT_EQ(0, EASUpdateEntry(s, 0, buf.data(), buf.size(), 1));
    ASSERT_EQ(0, EASWriteHeader(s));
    ASSERT_EQ(0, TENVEASClose(s));
    s = TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1u, s->header.numAttrs);
    EXPECT_EQ(0, EASSearch(s, "one"));
    EXPECT_EQ(-1, EASSearch(s, "second"));
    EXPECT_EQ(0x2000, TLIBCErrGet());
    ASSERT_EQ(0, TENVEASClose(s));
}

TEST_F(EAStream, ValueAtAPositionAndTheOnlyAttributeRemoved)
{
    TENV_EAS* s = TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(10, Write(s, "a", "0123456789", 100, 0));
    EXPECT_EQ(Image({{"a", std::string(100, '\0') + "0123456789"}}), Contents());
    std::string longName(250, 'n');
    EXPECT_EQ(1, Write(s, longName, "v"));
    EXPECT_EQ(120u + 16 + 264, s->header.dataStart);
    Bytes buf(200);
    ASSERT_EQ(0, EASUpdateEntry(s, 1, buf.data(), buf.size(), 1));
    EXPECT_EQ(136u, s->header.dataStart);
    ASSERT_EQ(0, EASUpdateEntry(s, 0, buf.data(), buf.size(), 1));
    EXPECT_EQ(120u, s->header.dataStart);
    EXPECT_EQ(0u, s->header.dataLength);
    // Shrinking rewrites go through a write: the next attribute's write
    // leaves exactly the new image, no old tail.
    EXPECT_EQ(1, Write(s, "b", "x"));
    EXPECT_EQ(Image({{"b", "x"}}), Contents());
    ASSERT_EQ(0, TENVEASClose(s));
}

TEST_F(EAStream, ReadLockedStreamIsNotWritten)
{
    TENV_EAS* s = TENVEASOpen(fd_, TENV_EAS_LOCK_READ);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(-1, Write(s, "a", "x"));
    EXPECT_EQ(0x0300, TLIBCErrGet());
    ASSERT_EQ(0, TENVEASClose(s));
}

TEST_F(EAStream, CorruptStreamsAreRefused)
{
    Bytes good = Image({{"name", "value"}});
    // Two values: "xy" at 152 and "z" at 154, the data length 3.
    const Bytes two = Image({{"a", "xy"}, {"b", "z"}});
    struct {
        const char* what;
        const Bytes& image;
        size_t off;
        uint32_t value;
    } cases[] = {{"magic", good, 0, 0x12345678},
                 {"version", good, 4, 0x00010000},
                 {"data start", good, 96, 200},
                 {"value past the end", good, 120, 1000},
                 {"length past the end", good, 124, 1000},
                 // A writer moves the values as if they followed each other.
                 {"a gap between values", two, 124, 1},
                 {"overlapping values", two, 136, 153}};
    for (const auto& c : cases) {
        Bytes bad = c.image;
        Put32(bad, c.off, c.value);
        ASSERT_EQ(0, ftruncate(fd_, 0));
        ASSERT_EQ(static_cast<ssize_t>(bad.size()), pwrite(fd_, bad.data(), bad.size(), 0));
        EXPECT_EQ(nullptr, TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE)) << c.what;
        EXPECT_EQ(0x4000, TLIBCErrGet()) << c.what;
        EXPECT_EQ(bad, Contents()) << c.what;
    }
    Bytes noNul = good;
    noNul[130] = 0;  // name length 0
    ASSERT_EQ(static_cast<ssize_t>(noNul.size()), pwrite(fd_, noNul.data(), noNul.size(), 0));
    EXPECT_EQ(nullptr, TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE));
    EXPECT_EQ(0x4000, TLIBCErrGet());
}

TEST_F(EAStream, SecondWriterFailsAtOnce)
{
    TENV_EAS* s = TENVEASOpen(fd_, TENV_EAS_LOCK_WRITE);
    ASSERT_NE(nullptr, s);
    std::string file = file_;
    EXPECT_EQ(0, InChild([file] {
                  int fd = open(file.c_str(), O_RDWR);
                  TENV_EAS* other = TENVEASOpen(fd, TENV_EAS_LOCK_WRITE);
                  EXPECT_EQ(nullptr, other);
                  EXPECT_EQ(0x0400, TLIBCErrGet());
                  return other == nullptr ? 0 : 1;
              }));
    ASSERT_EQ(0, TENVEASClose(s));
}

// Streams written and read as the share code does: through TENVEAOpen and
// the stream's lock.
class EAStreamFile : public ApplianceTest {
protected:
    const std::string file_ = "/volume1/share/f";
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_TRUE(WriteFile(file_, "data"));
    }
    // Writes one attribute as a caller does: open, lock, write, close.
    int Put(const std::string& name, const std::string& value) const
    {
        qvx::Fd fd(TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT));
        TENV_EAS* s = fd ? TENVEASOpen(fd.get(), TENV_EAS_LOCK_WRITE) : nullptr;
        if (s == nullptr) {
            return -2;
        }
        const int rc = TENVEASWrite(s, name.c_str(), value.data(), value.size(), 0, TENV_EAS_REPLACE);
        TENVEASClose(s);
        return rc;
    }
    // Every attribute of the stream and its value; "(unreadable)" when the
    // stream cannot be opened.
    std::map<std::string, std::string> Attributes() const
    {
        qvx::Fd fd(TENVEAOpen(1, file_.c_str(), TENV_EA_STREAM, O_RDONLY));
        TENV_EAS* s = fd ? TENVEASOpen(fd.get(), TENV_EAS_LOCK_READ) : nullptr;
        if (s == nullptr) {
            return {{"(unreadable)", std::to_string(TLIBCErrGet())}};
        }
        std::map<std::string, std::string> out;
        for (int i = 0; i < s->header.numAttrs; i++) {
            const TENV_EAS_ENTRY& e = s->pEntries[i];
            std::string v(e.length, '\0');
            if (pread(fd.get(), v.data(), v.size(), e.offset) != static_cast<ssize_t>(v.size())) {
                v = "(short)";
            }
            out[e.szName] = v;
        }
        TENVEASClose(s);
        return out;
    }
};

// The same on a small ext4 volume of their own.
class EAStreamVolume : public EAStreamFile {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        ASSERT_TRUE(qvxtest::MakeImage("/tmp/eas.img", 8 << 20, "ext4"));
        ASSERT_TRUE(dev_.Attach("/tmp/eas.img"));
        ASSERT_TRUE(dev_.Mount("/volume1"));
        ASSERT_TRUE(WriteFile(file_, "data"));
    }
    void TearDown() override { umount("/volume1"); }
    qvxtest::LoopDevice dev_;
};

// A write that runs out of room leaves the stream as it was: its attributes
// read back, and later writes work once there is room again.
TEST_F(EAStreamVolume, FullVolumeLeavesTheOldAttributes)
{
    ASSERT_EQ(10, Put("keep", "kept value"));
    // A companion copied over another whole: the old one stays when the
    // new one does not fit.
    ASSERT_TRUE(WriteFile("/volume1/share/._f", "old companion"));
    ASSERT_TRUE(WriteFile("/volume1/share/big", std::string(2 << 20, 'C')));
    qvxtest::FillVolume("/volume1/filler");
    const std::string big(2 << 20, 'B');
    EXPECT_EQ(-1, Put("big", big));
    EXPECT_EQ(TLIBC_ERR_WRITE, TLIBCErrGet());
    const std::map<std::string, std::string> kept = {{"keep", "kept value"}};
    EXPECT_EQ(kept, Attributes());
    EXPECT_EQ(-1, EACopyAdoubleV2("/volume1/share/big", "/volume1/share/._f", 2));
    EXPECT_EQ("old companion", ReadFile("/volume1/share/._f"));
    ASSERT_EQ(0, unlink("/volume1/filler"));
    EXPECT_EQ(3, Put("new", "new"));
    EXPECT_EQ((std::map<std::string, std::string>{{"keep", "kept value"}, {"new", "new"}}), Attributes());
}

// A writer killed at any moment of a write: the stream still opens, every
// value in it is one that was written whole, and what earlier writes left
// is there.
TEST_F(EAStreamFile, KilledWriterLeavesAReadableStream)
{
    constexpr size_t kValue = 64 * 1024;
    ASSERT_EQ(4, Put("base", "base"));
    unsigned seed = 76;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(ready[0]);
            // Each write that returned is told, one byte each.
            for (int k = 0;; ++k) {
                // A value names its attribute: one read at another's place shows.
                const std::string name = "k" + std::to_string(k % 4);
                const std::string value = name + ":" + std::string(kValue, static_cast<char>('a' + (round + k) % 26));
                if (Put(name, value) != static_cast<int>(value.size()) || write(ready[1], "w", 1) != 1) {
                    _exit(1);
                }
            }
        }
        close(ready[1]);
        // Killed after a few completed writes, at a moment of its own within
        // the next (a spin, not a wait: the writer is told nothing).
        const int wait = 1 + static_cast<int>(rand_r(&seed) % 4);
        int told = 0;
        char c;
        while (told < wait && read(ready[0], &c, 1) == 1) {
            ++told;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rand_r(&seed) % 20000);
        while (std::chrono::steady_clock::now() < until) {
        }
        kill(writer, SIGKILL);
        while (read(ready[0], &c, 1) == 1) {
            ++told;
        }
        close(ready[0]);
        ASSERT_EQ(writer, waitpid(writer, nullptr, 0));
        const std::map<std::string, std::string> now = Attributes();
        ASSERT_EQ(0U, now.count("(unreadable)")) << "error " << now.begin()->second;
        ASSERT_EQ(1U, now.count("base"));
        EXPECT_EQ("base", now.at("base"));
        for (const auto& [name, value] : now) {
            if (name != "base") {
                const char letter = value.empty() ? '?' : value.back();
                EXPECT_TRUE(value == name + ":" + std::string(kValue, letter)) << name;
            }
        }
        for (int k = 0; k < told && k < 4; ++k) {
            EXPECT_EQ(1U, now.count("k" + std::to_string(k))) << k;
        }
    }
}

// The side copy a killed writer leaves is "<stream>.new"; nothing else
// that stands at that name is one. The stream still opens with what it holds,
// a write replaces what it may (a folder there is another file's own and
// stays: the write fails), nothing is followed or waited on, and a rename
// of the stream leaves it where it is.
TEST_F(EAStreamFile, WhatElseStandsAtTheSideCopysNameIsLeftAlone)
{
    char p[4096];
    ASSERT_EQ(0, EAPath(1, file_.c_str(), TENV_EA_STREAM, p, sizeof p));
    const std::string side = std::string(p) + ".new";
    ASSERT_TRUE(WriteFile("/tmp/victim", "keep"));
    std::unique_ptr<qvxtest::ChildHolder> holder;
    const struct {
        const char* what;
        std::function<void()> plant;
        int write;  // what a write of "two" gives
    } cases[] = {
        {"another file's own folder", [&] { ASSERT_TRUE(WriteFile(side + "/thumb", "thumb")); }, -1},
        {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(side.c_str(), 0666)); }, 3},
        {"a link", [&] { ASSERT_EQ(0, symlink("/tmp/victim", side.c_str())); }, 3},
        {"a file another process holds",
         [&] {
             holder = std::make_unique<qvxtest::ChildHolder>([&] {
                 const int fd = open(side.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                 return fd >= 0 && flock(fd, LOCK_EX) == 0 ? 0 : 1;
             });
             ASSERT_EQ(0, holder->rc());
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunChecked({"rm", "-rf", "/volume1/share"});
        ASSERT_TRUE(WriteFile(file_, "data"));
        ASSERT_EQ(4, Put("base", "base"));
        c.plant();
        EXPECT_EQ((std::map<std::string, std::string>{{"base", "base"}}), Attributes());
        EXPECT_EQ(c.write, Put("two", "two"));
        EXPECT_EQ(c.write < 0 ? 1U : 2U, Attributes().size());
        EXPECT_EQ("keep", ReadFile("/tmp/victim"));
        ASSERT_EQ(0, rename(file_.c_str(), "/volume1/share/g"));
        EXPECT_EQ(0, EARenameStreams(1, file_.c_str(), "/volume1/share/g", TENV_EA_STREAM));
        if (c.write < 0) {
            EXPECT_EQ("thumb", ReadFile(side + "/thumb"));
        }
        holder.reset();
    }
}

// A name long enough that "<stream>.new" would not fit a folder entry still
// takes attributes, each file its own.
TEST_F(EAStreamFile, LongNamesTakeAttributes)
{
    for (const char end : {'a', 'b'}) {
        const std::string name = "/volume1/share/" + std::string(249, 'L') + end;
        ASSERT_TRUE(WriteFile(name, "x"));
        qvx::Fd fd(TENVEAOpen(1, name.c_str(), TENV_EA_STREAM, O_RDWR | O_CREAT));
        TENV_EAS* s = fd ? TENVEASOpen(fd.get(), TENV_EAS_LOCK_WRITE) : nullptr;
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, TENVEASWrite(s, "v", &end, 1, 0, TENV_EAS_REPLACE)) << end;
        TENVEASClose(s);
    }
    for (const char end : {'a', 'b'}) {
        const std::string name = "/volume1/share/" + std::string(249, 'L') + end;
        qvx::Fd fd(TENVEAOpen(1, name.c_str(), TENV_EA_STREAM, O_RDONLY));
        TENV_EAS* s = fd ? TENVEASOpen(fd.get(), TENV_EAS_LOCK_READ) : nullptr;
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(1, s->header.numAttrs);
        char v = 0;
        EXPECT_EQ(1, pread(fd.get(), &v, 1, s->pEntries[0].offset));
        EXPECT_EQ(end, v);
        TENVEASClose(s);
    }
}

// A writer killed while it grew the stream, found by an open on a volume
// with no room left: the write is dropped and the stream holds what it held
// before, also when it was empty (what stands at its start is then the new
// stream's cut header).
TEST_F(EAStreamVolume, UnfinishedGrowthWithNoRoomLeavesTheOldStream)
{
    char p[4096];
    ASSERT_EQ(0, EAPath(1, file_.c_str(), TENV_EA_STREAM, p, sizeof p));
    const std::string stream = p;
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> before;
    } cases[] = {{"empty", {}}, {"one attribute", {{"keep", "kept"}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes old = c.before.empty() ? Bytes() : Image(c.before);
        auto after = c.before;
        after.emplace_back("big", std::string(1 << 20, 'b'));
        const Bytes whole = Image(after);
        // The stream as the writer left it: its old bytes, then part of its growth.
        Bytes left = old;
        left.insert(left.end(), whole.begin() + static_cast<long>(old.size()),
                    whole.begin() + static_cast<long>(old.size()) + 4096);
        ASSERT_TRUE(WriteFile(stream, std::string(left.begin(), left.end())));
        ASSERT_TRUE(WriteFile(stream + ".new", std::string(whole.begin(), whole.end()), 0600));
        qvxtest::FillVolume("/volume1/filler");
        std::map<std::string, std::string> want(c.before.begin(), c.before.end());
        EXPECT_EQ(want, Attributes());
        ASSERT_EQ(0, unlink("/volume1/filler"));
        EXPECT_FALSE(PathExists(stream + ".new"));
        EXPECT_EQ(3, Put("new", "new"));
        want["new"] = "new";
        EXPECT_EQ(want, Attributes());
        ASSERT_EQ(0, unlink(stream.c_str()));
    }
}

}  // namespace
