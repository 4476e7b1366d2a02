// Event logs: the ring file's bytes as records are appended, wrap, are
// damaged and are shrunk; the event call's configuration, texts and
// forwarding to the high-availability peer and to syslog.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "full_fs.h"
#include "ha.h"
#include "kdouble.h"
#include "qvx/held_file.h"
#include "qvx/io.h"
#include "qvx/le.h"
#include "qvx/raii.h"
#include "services/eventlog.h"
#include "syslog_listener.h"

namespace {

using qvxtest::ApplianceTest;

const std::string kSys = "/var/log/tenvsys.log";
const std::string kEvents = "/usr/tenv/tenvsdk/texts/enu/events";

struct Rec {
    unsigned level = 0;
    uint32_t code = 0;
    std::string prog, user, text[4];
};

uint32_t U32(const std::string& b, size_t off)
{
    return qvx::le::Get32(reinterpret_cast<const unsigned char*>(&b[off]));
}
uint16_t U16(const std::string& b, size_t off)
{
    return qvx::le::Get16(reinterpret_cast<const unsigned char*>(&b[off]));
}

// Decodes one record, checking that its lengths add up.
Rec Decode(const std::string& b, size_t off)
{
    Rec r;
    size_t len = U16(b, off);
    r.level = U16(b, off + 2);
    r.code = U32(b, off + 12);
    size_t lens[6] = {U16(b, off + 8),  U16(b, off + 10), U16(b, off + 16),
                      U16(b, off + 18), U16(b, off + 20), U16(b, off + 22)};
    size_t p = off + 24;
    std::string* out[6] = {&r.prog, &r.user, &r.text[0], &r.text[1], &r.text[2], &r.text[3]};
    for (int i = 0; i < 6; ++i) {
        *out[i] = b.substr(p, lens[i]);
        p += lens[i];
    }
    EXPECT_EQ(p - off, len);
    return r;
}

// The records from first in ring order (to the marker, then from 16 to end);
// fails the test on anything that is not a clean ring.
std::vector<Rec> Walk(const std::string& b)
{
    std::vector<Rec> recs;
    if (b.size() < 16 || b.compare(0, 4, "TENV") != 0) {
        ADD_FAILURE() << "no ring header";
        return recs;
    }
    size_t first = U32(b, 8), end = U32(b, 12);
    size_t off = first;
    bool wrapped = first > end;
    for (int guard = 0; guard < 100000; ++guard) {
        if (!wrapped && off == end) {
            return recs;
        }
        if (off + 2 > b.size()) {
            ADD_FAILURE() << "walk ran off the file at " << off;
            return recs;
        }
        size_t len = U16(b, off);
        if (len == 0 && wrapped) {
            wrapped = false;
            off = 16;
            continue;
        }
        if (len < 24 || off + len > b.size() || (!wrapped && off + len > end)) {
            ADD_FAILURE() << "bad record length " << len << " at " << off;
            return recs;
        }
        recs.push_back(Decode(b, off));
        off += len;
    }
    ADD_FAILURE() << "walk does not end";
    return recs;
}

class EventLogTest : public ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        unsetenv("USERNAME");
        qvx::eventlog::SetMaxSize(65536);
        qvx::eventlog::SetRetryPause(1);
    }
    // One record whose first text is its number (for order checks).
    static int Put(const std::string& path, int n, size_t pad = 0)
    {
        std::string t = std::to_string(n);
        return LOGIRecordWrite(path.c_str(), 1, n, t.c_str(), std::string(pad, 'x').c_str(), " ", " ");
    }
    // A record of the given length whose first text is its number, in two
    // digits.
    static int PutLength(int n, size_t length)
    {
        // Beside the pad: the program, "SYSTEM", the number and two blanks.
        const size_t fixed = 24 + strlen(program_invocation_short_name) + 6 + 2 + 2;
        char t[3];
        snprintf(t, sizeof(t), "%02d", n);
        return LOGIRecordWrite(kSys.c_str(), 1, n, t, std::string(length - fixed, 'x').c_str(), " ", " ");
    }
    static std::vector<int> Numbers(const std::vector<Rec>& recs)
    {
        std::vector<int> out;
        for (const Rec& r : recs) {
            out.push_back(std::stoi(r.text[0]));
        }
        return out;
    }
    // Every number of the walk follows the one before, and the last is last.
    static void ExpectNewestInOrder(const std::string& bytes, int last)
    {
        std::vector<int> n = Numbers(Walk(bytes));
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.back(), last);
        for (size_t i = 1; i < n.size(); ++i) {
            ASSERT_EQ(n[i], n[i - 1] + 1) << "at " << i;
        }
    }
};

TEST_F(EventLogTest, NewFileHoldsHeaderAndThe41ByteRecord)
{
    EXPECT_EQ(InChild([] {
                  program_invocation_short_name = const_cast<char*>("updater");
                  EXPECT_EQ(LOGIRecordWrite(kSys.c_str(), 3, 0x11800D14, "a", "b", " ", " "), 0);
                  return 0;
              }),
              0);
    std::string b = ReadFile(kSys);
    ASSERT_EQ(b.size(), 16u + 41u);
    EXPECT_EQ(b.substr(0, 8), std::string("TENV\0\0\0\0", 8));
    EXPECT_EQ(U32(b, 8), 16u);
    EXPECT_EQ(U32(b, 12), 57u);
    EXPECT_EQ(U16(b, 16), 41u);
    EXPECT_EQ(U16(b, 18), 3u);
    EXPECT_LE(U32(b, 20), static_cast<uint32_t>(time(nullptr)));
    EXPECT_EQ(b.substr(24, 16), std::string("\x07\x00\x06\x00\x14\x0D\x80\x11\x01\x00\x01\x00\x01\x00\x01\x00", 16));
    EXPECT_EQ(b.substr(40), "updaterSYSTEMab  ");
    struct stat st {};
    ASSERT_EQ(stat(kSys.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLogTest, WrappingKeepsTheNewestInTimeOrder)
{
    int n = 0;
    std::string before;
    for (;; ++n) {
        before = ReadFile(kSys);
        ASSERT_EQ(Put(kSys, n, n % 7 * 13), 0);
        std::string after = ReadFile(kSys);
        if (before.size() >= 16 && U32(after, 12) < U32(before, 12)) {
            // The write that wrapped: marker at the old end, newest at 16.
            size_t oldEnd = U32(before, 12);
            EXPECT_EQ(U16(after, oldEnd), 0u);
            EXPECT_EQ(U32(after, 12), 16u + U16(after, 16));
            EXPECT_EQ(Decode(after, 16).text[0], std::to_string(n));
            EXPECT_GT(U32(after, 8), U32(after, 12));
            EXPECT_LE(after.size(), 65536u);
            ExpectNewestInOrder(after, n);
            break;
        }
    }
    // Many more rounds of the ring, with records of every size.
    for (int i = 1; i <= 3000; ++i) {
        ASSERT_EQ(Put(kSys, n + i, i * 37 % 900), 0);
        if (i % 250 == 0) {
            std::string b = ReadFile(kSys);
            EXPECT_LE(b.size(), 65536u);
            ExpectNewestInOrder(b, n + i);
            EXPECT_GT(Walk(b).size(), 60u);
        }
    }
}

// Whether a is the last a.size() numbers of of.
bool IsTail(const std::vector<int>& a, const std::vector<int>& of)
{
    return a.size() <= of.size() && std::equal(a.begin(), a.end(), of.end() - static_cast<long>(a.size()));
}

std::string Show(const std::vector<int>& n)
{
    std::string out;
    for (int v : n) {
        out += std::to_string(v) + " ";
    }
    return out;
}

// The ring file after each write of the call write makes to it, as a kill
// there would leave it: the kernel double stops the call after each write
// and the file is read while it stands. rc: the call's result once it ran on.
void StatesOfAWrite(const std::function<int()>& write, std::vector<std::string>* states, int* rc)
{
    std::vector<std::string> rules;
    for (int at = 1; at <= 64; ++at) {
        rules.push_back("stop call=write path=" + kSys + " at=" + std::to_string(at));
    }
    qvxtest::KDouble::Clear();
    qvxtest::KDouble::SetRules(rules);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(write() == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status)) {
        states->push_back(ApplianceTest::ReadFile(kSys));
        kill(pid, SIGCONT);
    }
    qvxtest::KDouble::Clear();
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An event killed after any one of its writes leaves a ring that walks: the
// records it had not dropped yet, with the new one behind them once its end
// was stored, never a range that a write ran across; and the next event goes
// in behind them. The rows take each way the writer makes room for a record,
// records given by their lengths; "emptied" rows drop every record for one
// longer than all of them.
TEST_F(EventLogTest, KilledAfterAnyWriteTheRingWalksAndTakesTheNextEvent)
{
    struct Case {
        const char* what;
        int max;
        std::vector<size_t> lengths;  // the records already there
        size_t length;                // the event's
    } cases[] = {
        {"fits at the end", 1024, {147, 147}, 147},
        {"the oldest dropped", 1024, std::vector<size_t>(6, 147), 147},
        {"emptied", 1024, {147, 147, 147}, 647},
        {"emptied by the largest record", 1024, {96, 96, 96}, 1006},
        {"wrapped, fits in the gap", 1024, std::vector<size_t>(6, 197), 147},
        {"wrapped, the oldest dropped", 1024, std::vector<size_t>(6, 197), 347},
        {"wrapped, all behind the end dropped, fits at the end", 1024, std::vector<size_t>(6, 197), 797},
        {"wrapped, all behind the end dropped, then some at the start", 1024, std::vector<size_t>(18, 96), 400},
        {"wrapped, emptied", 1024, std::vector<size_t>(7, 197), 847},
        {"wrapped, emptied by the largest record", 1024, std::vector<size_t>(12, 96), 1006},
        {"64 KiB, emptied by a long event", 65536, {3000, 5000}, 60000},
        {"64 KiB wrapped, emptied by a long event", 65536, std::vector<size_t>(4, 20000), 50000},
        {"64 KiB wrapped, emptied by the largest record", 65536, std::vector<size_t>(5, 20000), 65518},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvx::eventlog::SetMaxSize(c.max);
        unlink(kSys.c_str());
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            ASSERT_EQ(PutLength(static_cast<int>(i), c.lengths[i]), 0);
        }
        const std::vector<int> live = Numbers(Walk(ReadFile(kSys)));
        const int added = static_cast<int>(c.lengths.size());
        std::vector<int> withAdded = live;
        withAdded.push_back(added);
        std::vector<std::string> states;
        int rc = -1;
        StatesOfAWrite([&] { return PutLength(added, c.length); }, &states, &rc);
        EXPECT_EQ(rc, 0);
        ASSERT_GT(states.size(), 1u);
        EXPECT_EQ(Numbers(Walk(states.back())).back(), added);
        for (size_t k = 0; k < states.size(); ++k) {
            SCOPED_TRACE("killed after write " + std::to_string(k + 1));
            const std::vector<int> left = Numbers(Walk(states[k]));
            EXPECT_TRUE(IsTail(left, live) || IsTail(left, withAdded)) << Show(left);
            ASSERT_TRUE(WriteFile(kSys, states[k], 0600));
            ASSERT_EQ(PutLength(added + 1, 100), 0);
            const std::string b = ReadFile(kSys);
            EXPECT_LE(b.size(), static_cast<size_t>(c.max));
            std::vector<int> after = Numbers(Walk(b));
            if (after.empty() || after.back() != added + 1) {
                ADD_FAILURE() << "the next event is not the newest: " << Show(after);
                continue;
            }
            after.pop_back();
            EXPECT_TRUE(IsTail(after, left)) << Show(after) << "/ " << Show(left);
        }
    }
}

// On a full volume, a record that would grow the file is refused before a
// record is dropped for it: the ring stays as it was, and an event that fits
// the file goes in after it.
TEST_F(EventLogTest, FullVolumeDropsNoRecordForOneThatCannotLand)
{
    struct Case {
        const char* what;
        int max;                      // while the ring was built
        std::vector<size_t> lengths;  // the records already there
        size_t length;                // the event's, with a maximum of 8192
        std::vector<int> live;
    } cases[] = {
        {"emptied for it", 8192, {1492, 1492}, 6000, {0, 1}},
        {"wrapped, all behind the end dropped for it", 4096, std::vector<size_t>(5, 1000), 3500, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        qvx::eventlog::SetMaxSize(c.max);
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            ASSERT_EQ(PutLength(static_cast<int>(i), c.lengths[i]), 0);
        }
        const std::string ring = ReadFile(kSys);
        ASSERT_EQ(Numbers(Walk(ring)), c.live);
        qvxtest::OnFullFileSystem(kSys, ring);
        qvx::eventlog::SetMaxSize(8192);
        const int added = static_cast<int>(c.lengths.size());
        EXPECT_EQ(PutLength(added, c.length), -1);
        EXPECT_TRUE(ReadFile(kSys) == ring) << "the ring changed";
        ASSERT_EQ(PutLength(added + 1, 100), 0);
        std::vector<int> after = c.live;
        after.push_back(added + 1);
        EXPECT_EQ(Numbers(Walk(ReadFile(kSys))), after);
    }
}

TEST_F(EventLogTest, UnrecognisedFilesStartAfresh)
{
    auto head = [](const char* magic, uint32_t first, uint32_t end, size_t size) {
        std::string b(size, 'z');
        memcpy(&b[0], magic, 4);
        qvx::le::Put32(reinterpret_cast<unsigned char*>(&b[8]), first);
        qvx::le::Put32(reinterpret_cast<unsigned char*>(&b[12]), end);
        return b;
    };
    auto withLen = [](std::string b, size_t off, uint16_t len) {
        qvx::le::Put16(reinterpret_cast<unsigned char*>(&b[off]), len);
        return b;
    };
    // Real rings whose header was damaged: five records of 96 bytes from 16
    // to 496, and eleven that wrapped (first 208 to the marker at 976, then
    // 16 to 113).
    qvx::eventlog::SetMaxSize(1024);
    auto ring = [](int records, uint32_t first, uint32_t end) {
        unlink(kSys.c_str());
        for (int n = 0; n < records; ++n) {
            EXPECT_EQ(Put(kSys, n, 50), 0);
        }
        std::string b = ReadFile(kSys);
        EXPECT_EQ(Walk(b).size(), records == 5 ? 5u : 9u);
        qvx::le::Put32(reinterpret_cast<unsigned char*>(&b[8]), first);
        qvx::le::Put32(reinterpret_cast<unsigned char*>(&b[12]), end);
        return b;
    };
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        // Where the record fits at end, and nothing is read from first.
        {"end inside a record", ring(5, 16, 486)},
        {"first inside a record", ring(5, 142, 496)},
        {"wrapped, first inside a record", ring(11, 440, 113)},
        {"wrapped, end inside a record", ring(11, 208, 106)},
        {"no magic", head("LOGX", 16, 16, 300)},
        {"end past the file", head("TENV", 16, 5000, 1000)},
        {"first below the header", head("TENV", 8, 16, 1000)},
        // The ring is full to 1000, so the write drops from first.
        {"length below a record header", withLen(head("TENV", 16, 1000, 1000), 16, 5)},
        {"length past the file", withLen(head("TENV", 16, 1000, 1000), 16, 2000)},
        {"wrapped, first on a bad length", withLen(head("TENV", 120, 100, 1000), 120, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(kSys, c.file, 0600);
        ASSERT_EQ(Put(kSys, 7, 150), 0);
        std::string b = ReadFile(kSys);
        ASSERT_GE(b.size(), 18u);
        EXPECT_EQ(b.substr(0, 8), std::string("TENV\0\0\0\0", 8));
        EXPECT_EQ(U32(b, 8), 16u);
        EXPECT_EQ(U32(b, 12), b.size());
        EXPECT_EQ(Numbers(Walk(b)), std::vector<int>{7});
    }
}

// A ring file far larger than any maximum (damaged, or made sparse) takes
// the next event behind its records: the writer reads what it walks, never
// the whole file into memory at once.
TEST_F(EventLogTest, HugeRingFileTakesTheNextEvent)
{
    ASSERT_EQ(Put(kSys, 1), 0);
    ASSERT_EQ(truncate(kSys.c_str(), off_t{1} << 40), 0);
    EXPECT_EQ(InChild([] { return Put(kSys, 2); }), 0);
    qvx::Fd fd(open(kSys.c_str(), O_RDONLY | O_CLOEXEC));
    std::string head(4096, '\0');
    ASSERT_EQ(qvx::ReadFull(fd.get(), head.data(), head.size()), head.size());
    head.resize(U32(head, 12));
    EXPECT_EQ(Numbers(Walk(head)), (std::vector<int>{1, 2}));
}

TEST_F(EventLogTest, OversizeRecordLeavesTheFileAlone)
{
    ASSERT_EQ(Put(kSys, 1), 0);
    const std::string before = ReadFile(kSys);
    struct Case {
        int max;
        size_t pad;
    } cases[] = {{1024, 1000}, {1 << 20, 70000}};
    for (const Case& c : cases) {
        qvx::eventlog::SetMaxSize(c.max);
        TLIBCErrSetCode(0);
        EXPECT_EQ(Put(kSys, 2, c.pad), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_EQ(ReadFile(kSys), before);
    }
    // The largest record that fits a ring of 1024 bytes goes in.
    qvx::eventlog::SetMaxSize(1024);
    size_t fixed = 24 + strlen(program_invocation_short_name) + 6 + 1 + 1 + 1 + 1;
    EXPECT_EQ(Put(kSys, 3, 1024 - 18 - fixed), 0);
    EXPECT_EQ(Numbers(Walk(ReadFile(kSys))), std::vector<int>{3});
}

TEST_F(EventLogTest, WriterWithoutTheLockFails)
{
    ASSERT_EQ(Put(kSys, 1), 0);
    const std::string before = ReadFile(kSys);
    int fd = open(kSys.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    TLIBCErrSetCode(0);
    EXPECT_EQ(Put(kSys, 2), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_LOCK);
    close(fd);
    EXPECT_EQ(ReadFile(kSys), before);
}

// /var/log is a folder others may write: whatever they plant at a log's name
// (a link, a FIFO, a file of their own) is refused at once, without the
// open's retries, and neither it nor what it points at is written or
// changed.
TEST_F(EventLogTest, PlantedNamesAreRefusedAtOnce)
{
    struct Case {
        const char* what;
        std::function<bool()> plant;
    } cases[] = {
        {"a link to a file", [] { return symlink("/etc/victim", kSys.c_str()) == 0; }},
        {"a link to nothing", [] { return symlink("/etc/made", kSys.c_str()) == 0; }},
        {"a FIFO", [] { return mkfifo(kSys.c_str(), 0666) == 0; }},
        {"another user's file", [] { return WriteFile(kSys, "mine\n", 0600) && chown(kSys.c_str(), 1000, 1000) == 0; }},
        {"a file others may write", [] { return WriteFile(kSys, "mine\n", 0666) && chmod(kSys.c_str(), 0666) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(kSys.c_str());
        ASSERT_TRUE(WriteFile("/etc/victim", "root:x:0:0\n", 0644));
        ASSERT_TRUE(c.plant());
        struct stat before {};
        ASSERT_EQ(lstat(kSys.c_str(), &before), 0);
        const std::string text = S_ISREG(before.st_mode) ? ReadFile(kSys) : "";
        const size_t tries = SyslogCount("count=");
        // A FIFO opened as a file would stall the write: a hang shows as 128 + SIGALRM.
        EXPECT_EQ(InChild([] {
                      alarm(5);
                      TLIBCErrSetCode(0);
                      EXPECT_EQ(TENVLogSet1(1, 1, 0x11800D14, "a", "b", "", ""), -1);
                      EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_OPEN);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(SyslogCount("count="), tries) << "the open was retried";
        EXPECT_EQ(ReadFile("/etc/victim"), "root:x:0:0\n");
        struct stat st {};
        ASSERT_EQ(stat("/etc/victim", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_FALSE(PathExists("/etc/made"));
        struct stat after {};
        ASSERT_EQ(lstat(kSys.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(ReadFile(kSys), text);
        }
    }
}

TEST_F(EventLogTest, ShrinkKeepsTheNewestRecords)
{
    // A ring that is not wrapped and one that is, each shrunk by a third.
    for (int extra : {0, 700}) {
        SCOPED_TRACE(extra);
        ResetAppliance();
        int n = 0;
        for (; n < 400 + extra; ++n) {
            ASSERT_EQ(Put(kSys, n, n == 390 + extra ? 300 : n % 5 * 20), 0);
        }
        std::vector<int> before = Numbers(Walk(ReadFile(kSys)));
        size_t size = ReadFile(kSys).size();
        // The copy a shrink killed halfway left goes; a live shrink's stays.
        ASSERT_TRUE(WriteFile(kSys + "99999-0", "half a copy"));
        qvx::Fd live = qvx::CreateHeld(AT_FDCWD, (kSys + "99998-3").c_str(), 0600);
        ASSERT_TRUE(live);
        ASSERT_EQ(LOGIFileShrink(static_cast<int>(size / 3), kSys.c_str()), 0);
        EXPECT_FALSE(PathExists(kSys + "99999-0"));
        ASSERT_EQ(unlink((kSys + "99998-3").c_str()), 0);
        std::string b = ReadFile(kSys);
        EXPECT_LE(b.size(), size - size / 3);
        EXPECT_EQ(U32(b, 8), 16u);
        EXPECT_EQ(U32(b, 12), b.size());
        std::vector<int> after = Numbers(Walk(b));
        ASSERT_FALSE(after.empty());
        EXPECT_LT(after.size(), before.size());
        EXPECT_TRUE(std::equal(after.begin(), after.end(), before.end() - static_cast<long>(after.size())));
        struct stat st {};
        ASSERT_EQ(stat(kSys.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (const auto& e : std::filesystem::directory_iterator("/var/log")) {
            EXPECT_EQ(e.path().filename().string().rfind("tenvsys.log", 0) != 0, e.path() != kSys) << e.path();
        }
    }
}

// A lowered maximum cuts records, not bytes of the file: a ring whose free
// gap (left where a long record was dropped) makes the file larger than its
// records keeps every record the new maximum holds, and of one it cannot hold
// all the newest that fit.
TEST_F(EventLogTest, LoweredMaximumKeepsEveryRecordThatFits)
{
    qvx::eventlog::SetMaxSize(8192);
    ASSERT_EQ(PutLength(0, 4000), 0);
    int n = 1;
    for (; Numbers(Walk(ReadFile(kSys))).front() == 0; ++n) {
        ASSERT_EQ(PutLength(n, 100), 0);
    }
    const std::string ring = ReadFile(kSys);
    const std::vector<int> live = Numbers(Walk(ring));
    const size_t records = live.size() * 100;
    ASSERT_GT(ring.size(), 8000u);
    ASSERT_LT(records, 4300u);
    for (size_t newMax : {records + 16, records - 1000}) {
        SCOPED_TRACE(newMax);
        ASSERT_TRUE(WriteFile(kSys, ring, 0600));
        ASSERT_EQ(TENVLogChangeSize(static_cast<int>(newMax), 1), 0);
        const std::string b = ReadFile(kSys);
        EXPECT_LE(b.size(), newMax);
        const std::vector<int> kept = Numbers(Walk(b));
        EXPECT_TRUE(IsTail(kept, live)) << Show(kept);
        EXPECT_EQ(kept.size(), std::min(live.size(), (newMax - 16) / 100)) << Show(kept);
    }
}

// Eight writers and a shrinker on one ring: the ring walks cleanly and each
// writer's records are the newest of those it wrote. The lock is polled, not
// queued for: a writer that has just let it go takes it straight back while
// the others wait between their tries, so a busy machine can make one miss
// all of its tries. Giving up on the lock is then the one failure allowed.
TEST_F(EventLogTest, ConcurrentWritersAndShrinker)
{
    constexpr int kWriters = 8;
    constexpr int kEach = 500;
    constexpr int kShrinks = 100;
    ASSERT_EQ(Put(kSys, 0), 0);
    std::vector<pid_t> pids;
    std::vector<qvx::Fd> gaveUpReports;  // per child: the numbers of the calls that gave up on the lock
    for (int w = 0; w <= kWriters; ++w) {
        qvx::Pipe report;
        ASSERT_TRUE(report.open(O_CLOEXEC));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qvx::eventlog::SetRetryPause(50);
            int failed = 0;
            std::vector<int> gaveUp;
            for (int i = 0; i < (w < kWriters ? kEach : kShrinks); ++i) {
                TLIBCErrSetCode(0);
                int rc = 0;
                if (w < kWriters) {
                    std::string t = std::to_string(w) + ":" + std::to_string(i);
                    rc = LOGIRecordWrite(kSys.c_str(), 1, i, t.c_str(), std::string(i % 9 * 11, 'p').c_str(), " ", " ");
                } else {
                    struct stat st {};
                    // As a lowered maximum would: down to three quarters.
                    if (stat(kSys.c_str(), &st) == 0 && st.st_size > 49152) {
                        rc = LOGIFileShrink(static_cast<int>(st.st_size - 49152), kSys.c_str());
                    }
                    usleep(5000);
                }
                if (rc != 0 && TLIBCErrGet() == TLIBC_ERR_LOCK) {
                    gaveUp.push_back(i);
                } else {
                    failed += rc != 0;
                }
            }
            bool told = qvx::WriteAll(report.write.get(), gaveUp.data(), gaveUp.size() * sizeof(int));
            _exit(failed > 0 || !told ? 1 : 0);
        }
        report.write.reset();
        gaveUpReports.push_back(std::move(report.read));
        pids.push_back(pid);
    }
    std::vector<std::vector<int>> written(kWriters);  // per writer, the numbers that went in
    size_t gaveUpTotal = 0;
    for (int w = 0; w <= kWriters; ++w) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[w], &status, 0), pids[w]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << w << " status " << status;
        std::vector<int> gaveUp(kEach);
        size_t n = qvx::ReadFull(gaveUpReports[w].get(), gaveUp.data(), gaveUp.size() * sizeof(int)) / sizeof(int);
        gaveUpTotal += n;
        for (int i = 0, k = 0; w < kWriters && i < kEach; ++i) {
            if (k < static_cast<int>(n) && gaveUp[k] == i) {
                ++k;
            } else {
                written[w].push_back(i);
            }
        }
    }
    // A call gives up after its bounded wait while others hold the lock, and
    // on a loaded machine a writer's fsync can outlast that wait: how many
    // give up tells nothing. A lock left held would make every later call
    // give up: most of them, and the write below once all are done.
    EXPECT_LT(gaveUpTotal, static_cast<size_t>(kWriters * kEach + kShrinks) / 2);
    std::string b = ReadFile(kSys);
    EXPECT_LE(b.size(), 65536u);
    std::vector<std::vector<int>> seen(kWriters);
    for (const Rec& r : Walk(b)) {
        size_t colon = r.text[0].find(':');
        if (colon == std::string::npos) {
            continue;  // the first record
        }
        int w = std::stoi(r.text[0].substr(0, colon));
        int i = std::stoi(r.text[0].substr(colon + 1));
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_EQ(r.text[1], std::string(i % 9 * 11, 'p'));
        seen[w].push_back(i);
    }
    // Records go oldest first: what is left of each writer is its newest.
    size_t total = 0;
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE(w);
        total += seen[w].size();
        ASSERT_LE(seen[w].size(), written[w].size());
        EXPECT_TRUE(std::equal(seen[w].begin(), seen[w].end(), written[w].end() - static_cast<long>(seen[w].size())));
    }
    EXPECT_GT(total, 100u);
    TLIBCErrSetCode(0);
    EXPECT_EQ(LOGIRecordWrite(kSys.c_str(), 1, 0, "after", " ", " ", " "), 0) << std::hex << TLIBCErrGet();
}

TEST_F(EventLogTest, LoweredMaximumCutsTheFileOnTheNextEvent)
{
    ASSERT_EQ(TENVLogConfCreate(), 0);
    for (int n = 0; n < 300; ++n) {
        ASSERT_EQ(TENVLogSet1(1, 1, n, std::to_string(n).c_str(), n == 290 ? std::string(300, 'y').c_str() : "",
                              nullptr, nullptr),
                  0);
    }
    ASSERT_GT(ReadFile(kSys).size(), 8192u);
    // The first line of a key counts: the test writes the file anew.
    WriteFile("/etc/tenvlog.conf", "syslogfilesize_MAX=4096\n", 0600);
    ASSERT_EQ(TENVLogSet1(1, 1, 300, "300", nullptr, nullptr, nullptr), 0);
    std::string b = ReadFile(kSys);
    EXPECT_LE(b.size(), 4096u);
    ExpectNewestInOrder(b, 300);
    std::vector<Rec> recs = Walk(b);
    bool long300 = false;
    for (const Rec& r : recs) {
        long300 = long300 || (r.text[0] == "290" && r.text[1].size() == 300);
    }
    EXPECT_TRUE(long300);

    // Values that are not a plain decimal maximum count as absent: no cut.
    for (const char* bad : {"abc", "512", "99999999999", "+2048", "2048x"}) {
        SCOPED_TRACE(bad);
        unlink(kSys.c_str());
        qvx::eventlog::SetMaxSize(131072);
        for (int n = 0; n < 100; ++n) {
            ASSERT_EQ(Put(kSys, n), 0);
        }
        WriteFile("/etc/tenvlog.conf", std::string("syslogfilesize_MAX=") + bad + "\n", 0600);
        size_t size = ReadFile(kSys).size();
        ASSERT_EQ(TENVLogSet1(1, 1, 100, "100", nullptr, nullptr, nullptr), 0);
        EXPECT_GT(ReadFile(kSys).size(), size);
        EXPECT_EQ(Walk(ReadFile(kSys)).size(), 101u);
    }
}

// Events recorded at once, each the first to see a lowered maximum: the log
// is cut once, to the newest records that fit, and every event is kept. A
// size measured outside the ring's lock would be cut from the ring again by
// each caller that measured before the first one's cut.
TEST_F(EventLogTest, EventsAtOnceWhenTheMaximumIsLoweredAreAllKept)
{
    ASSERT_EQ(TENVLogConfCreate(), 0);
    constexpr int kOld = 900;
    constexpr int kAtOnce = 4;
    for (int n = 0; n < kOld; ++n) {
        ASSERT_EQ(Put(kSys, n), 0);
    }
    ASSERT_GT(ReadFile(kSys).size(), 40000u);
    WriteFile("/etc/tenvlog.conf", "syslogfilesize_MAX=16384\n", 0600);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int e = 0; e < kAtOnce; ++e) {
        pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);
            qvx::eventlog::SetRetryPause(1000);
            const std::string text = std::to_string(kOld + e);
            _exit(TENVLogSet1(1, 1, kOld + e, text.c_str(), nullptr, nullptr, nullptr) == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::string b = ReadFile(kSys);
    EXPECT_LE(b.size(), 16384u);
    std::vector<int> n = Numbers(Walk(b));
    ASSERT_GE(n.size(), static_cast<size_t>(kAtOnce));
    // The events, in whatever order they came, after the newest old records.
    std::vector<int> events(n.end() - kAtOnce, n.end());
    std::sort(events.begin(), events.end());
    for (int e = 0; e < kAtOnce; ++e) {
        EXPECT_EQ(events[e], kOld + e);
    }
    const size_t kept = n.size() - kAtOnce;
    for (size_t i = 0; i < kept; ++i) {
        ASSERT_EQ(n[i], kOld - static_cast<int>(kept) + static_cast<int>(i)) << "at " << i;
    }
    // What one cut keeps, less the room of the events: about 16 KiB of
    // records of about 50 bytes.
    EXPECT_GT(kept, 280u);
}

TEST_F(EventLogTest, EventClassesAndConfiguration)
{
    for (int cls : {0, 9}) {
        EXPECT_EQ(TENVLogSet1(cls, 1, 1, "a", nullptr, nullptr, nullptr), -1);
    }
    EXPECT_NE(SyslogText().find("logclass error!"), std::string::npos);
    ResetAppliance();
    EXPECT_EQ(TENVLogSet1(4, 1, 1, "a", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SyslogText(), "");
    EXPECT_FALSE(PathExists("/etc/tenvlog.conf"));

    // A missing configuration is written whole.
    ASSERT_EQ(TENVLogSet1(1, 1, 1, "a", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile("/etc/tenvlog.conf"),
              "syslogfile\t=\t\"/var/log/tenvsys.log\"\nsyslogfilesize_MAX\t=\t\"65536\"\n"
              "manlogfile\t=\t\"/var/log/tenvman1.log\"\nmanlogfilesize_MAX\t=\t\"65536\"\n"
              "connlogfile\t=\t\"/var/log/tenvconn.log\"\nconnlogfilesize_MAX\t=\t\"65536\"\n"
              "bkplogfile\t=\t\"/var/log/tenvbackup.log\"\nbkplogfilesize_MAX\t=\t\"65536\"\n"
              "copylogfile\t=\t\"/var/log/tenvcopy.log\"\ncopylogfilesize_MAX\t=\t\"65536\"\n"
              "netbkplogfile\t=\t\"/var/log/tenvnetbkp.log\"\nnetbkplogfilesize_MAX\t=\t\"65536\"\n"
              "surlogfile\t=\t\"/var/log/tenvsur.log\"\nsurlogfilesize_MAX\t=\t\"65536\"\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/tenvlog.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Walk(ReadFile(kSys)).size(), 1u);

    // The path key; classes 3 to 8 say which file they opened.
    WriteFile("/etc/tenvlog.conf", "connlogfile=\"/var/log/mine.log\"\n", 0600);
    ASSERT_EQ(TENVLogSet1(3, 2, 5, "x", "", nullptr, "y"), 0);
    EXPECT_NE(SyslogText().find("TENV : log file /var/log/mine.log opened"), std::string::npos);
    std::vector<Rec> recs = Walk(ReadFile("/var/log/mine.log"));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, 2u);
    EXPECT_EQ(recs[0].code, 5u);
    EXPECT_EQ(recs[0].text[1], " ");
    EXPECT_EQ(recs[0].text[2], " ");
    EXPECT_EQ(recs[0].text[3], "y");
    EXPECT_FALSE(PathExists("/var/log/tenvconn.log"));
}

// The configuration is written whole or not at all: a write that fails
// halfway (here the file-size limit stands for a full /etc) leaves the old
// file as it was, and no copy behind.
TEST_F(EventLogTest, ConfigurationIsReplacedWholeOrNotAtAll)
{
    const std::string old = "syslogfilesize_MAX=\"4096\"\n";
    WriteFile("/etc/tenvlog.conf", old, 0600);
    EXPECT_EQ(InChild([] {
                  struct rlimit small = {64, 64};
                  signal(SIGXFSZ, SIG_IGN);
                  return setrlimit(RLIMIT_FSIZE, &small) == 0 && TENVLogConfCreate() == -1 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(ReadFile("/etc/tenvlog.conf"), old);
    for (const auto& e : std::filesystem::directory_iterator("/etc")) {
        EXPECT_EQ(e.path().filename().string().rfind("tenvlog.conf", 0) != 0, e.path() != "/etc/tenvlog.conf")
            << e.path();
    }
    ASSERT_EQ(TENVLogConfCreate(), 0);
    EXPECT_EQ(ReadFile("/etc/tenvlog.conf").rfind("syslogfile\t=\t\"/var/log/tenvsys.log\"\n", 0), 0u);
}

TEST_F(EventLogTest, EventTexts)
{
    WriteFile(kEvents,
              "[11800000]\n11800D14=Share @1 failed (@2)\n11800D15=@1 and @1 again, @5 @ @3\n"
              "[80000000]\n8000000A=High bit\n");
    EXPECT_EQ(InChild([] {
                  auto text = [](int code, const char* t1, const char* t2, const char* t3) {
                      char* s = TENVLogEventTextGet(code, "enu", t1, t2, t3, nullptr);
                      std::string out = s != nullptr ? s : "(null)";
                      free(s);
                      return out;
                  };
                  EXPECT_EQ(text(0x11800D14, "data", " ", nullptr), "Share data failed ( )");
                  // Every token is filled in full, however often it comes.
                  std::string big(500, 'q');
                  EXPECT_EQ(text(0x11800D15, big.c_str(), nullptr, ""), big + " and " + big + " again, @5 @ @3");
                  EXPECT_EQ(text(static_cast<int>(0x8000000Au), nullptr, nullptr, nullptr), "High bit");
                  EXPECT_EQ(text(0x11800D99, "a", nullptr, nullptr), "(null)");
                  EXPECT_EQ(text(0x11800D99, "a", nullptr, nullptr), "(null)");
                  EXPECT_EQ(text(0x22200001, "a", nullptr, nullptr), "(null)");
                  EXPECT_EQ(text(0x11800D14, "../x", nullptr, nullptr), "Share ../x failed (@2)");
                  char* bad = TENVLogEventTextGet(0x11800D14, "../enu", nullptr, nullptr, nullptr, nullptr);
                  EXPECT_EQ(bad, nullptr);
                  return 0;
              }),
              0);
    std::string log = SyslogText();
    size_t missing = log.find("event 11800D99 not found in 11800000");
    EXPECT_NE(missing, std::string::npos) << log;
    EXPECT_EQ(log.find("event 11800D99 not found", missing + 1), std::string::npos);
    EXPECT_NE(log.find("section 22200000 not found in " + kEvents), std::string::npos);
}

TEST_F(EventLogTest, ForwardingToSyslog)
{
    WriteFile(kEvents, "[11800000]\n11800D14=Share @1 failed (@2)\n");
    WriteFile("/etc/tenvsyslog.conf", "server_enable=yes\n");
    {
        qvxtest::SyslogListener daemon;
        EXPECT_EQ(InChild([] { return TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr) + 10; }), 10);
        ASSERT_TRUE(daemon.WaitFor(1));
        std::string m = daemon.Messages()[0];
        ASSERT_EQ(m.size(), 1024u);
        std::string text = m.substr(0, m.find('\0'));
        EXPECT_EQ(text.substr(0, 4), "<11>");
        EXPECT_EQ(text.substr(4 + 19), " System Share data failed ( )");
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[14], 'T');
        EXPECT_EQ(m.find_first_not_of('\0', text.size()), std::string::npos);

        // Only "yes" turns forwarding on; a missing text is an error.
        WriteFile("/etc/tenvsyslog.conf", "server_enable=YES\n");
        EXPECT_EQ(TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr), 0);
        WriteFile("/etc/tenvsyslog.conf", "server_enable=yes\n");
        EXPECT_EQ(TENVLogSet1(2, 1, 0x11800D77, "data", "", nullptr, nullptr), -1);
        EXPECT_FALSE(daemon.WaitFor(2, 200));
        EXPECT_NE(SyslogText().find("Fail to convert event key."), std::string::npos);
    }
    // A daemon that closes at once: the caller lives on, whatever it got.
    {
        qvxtest::SyslogListener daemon(qvxtest::SyslogListener::Mode::CloseAtOnce);
        int rc = TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr);
        EXPECT_TRUE(rc == 0 || rc == -1);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[1]);
    EventSyslogMessage msg{1, 3, "2026-01-01T00:00:00", "System", "x"};
    EXPECT_EQ(TENVLogSyslogSocketWrite(pair[0], &msg), -1);
    close(pair[0]);
    // A line end in the text would forge a message of its own.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EventSyslogMessage forged{1, 6, "2026-01-01T00:00:00", "System", "share a\n<8>forged\r"};
    EXPECT_EQ(TENVLogSyslogSocketWrite(pair[0], &forged), 0);
    char sent[1024] = {};
    ASSERT_EQ(qvx::ReadFull(pair[1], sent, sizeof(sent)), sizeof(sent));
    EXPECT_STREQ(sent, "<14>2026-01-01T00:00:00 System share a <8>forged ");
    close(pair[1]);
    msg.szText = nullptr;
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVLogSyslogSocketWrite(pair[0], &msg), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    close(pair[0]);
    // No daemon at all.
    EXPECT_EQ(TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr), -1);
    // No forwarding file: nothing sent, and no failure logged per event.
    unlink("/etc/tenvsyslog.conf");
    EXPECT_EQ(TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr), 0);
    EXPECT_EQ(SyslogText().find("tenvsyslog.conf"), std::string::npos);
}

TEST_F(EventLogTest, HighAvailabilityRoles)
{
    WriteFile(kEvents, "[11800000]\n11800D14=Share @1 failed (@2)\n");
    using qvxtest::HaSim;
    const std::string send = "HALogMessageSend\t1\t3\tShare data failed ( )\tSYSTEM";
    const std::string write = "HALogMessageWrite\t1\t3\tShare data failed ( )\tSYSTEM";
    struct Case {
        int role;
        int sendResult;
        int result;
        std::vector<std::string> calls;  // beside HAEnvPathInit and HANodeRoleGet
        bool syslog;
    } cases[] = {
        {2, 0, 0, {send}, false},       {2, -1, -1, {send}, false}, {1, 0, 0, {write}, true},
        {3, 0, 0, {send, write}, true}, {0, 0, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        ResetAppliance();
        WriteFile(kEvents, "[11800000]\n11800D14=Share @1 failed (@2)\n");
        WriteFile("/etc/tenvsyslog.conf", "server_enable=yes\n");
        HaSim::SetRunning();
        HaSim::SetResult("HANodeRoleGet", c.role);
        HaSim::SetResult("HALogMessageSend", c.sendResult);
        qvxtest::SyslogListener daemon;
        EXPECT_EQ(InChild([] { return TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr) + 10; }),
                  c.result + 10);
        std::vector<std::string> calls;
        for (const std::string& call : HaSim::Calls()) {
            if (call.rfind("HALogMessage", 0) == 0) {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(daemon.WaitFor(1, c.syslog ? 2000 : 200), c.syslog);
        EXPECT_EQ(Walk(ReadFile(kSys)).size(), 1u);
    }
}

TEST_F(EventLogTest, UserNames)
{
    EXPECT_STREQ(LOGIUserNameGet(), "SYSTEM");
    setenv("USERNAME", "alice", 1);
    EXPECT_STREQ(LOGIUserNameGet(), "alice");
    setenv("USERNAME", std::string(400, 'u').c_str(), 1);
    EXPECT_EQ(strlen(LOGIUserNameGet()), 255u);
    unsetenv("USERNAME");
}

// A syslog daemon that takes no connection (hung, or its queue filled by
// anyone who may connect) must not hold the event's caller for good: the
// forwarding gives up within its time limit and the record stays stored.
TEST_F(EventLogTest, ForwardingToAHungDaemonGivesUp)
{
    WriteFile(kEvents, "[11800000]\n11800D14=Share @1 failed (@2)\n");
    WriteFile("/etc/tenvsyslog.conf", "server_enable=yes\n");
    qvx::Fd daemon(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", TENV_SYSLOG_SOCKET);
    ASSERT_EQ(bind(daemon.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(daemon.get(), 0), 0);
    // The queue is full once one connection waits in it.
    qvx::Fd waiting(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(waiting.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(InChild([] {
                  alarm(20);
                  return TENVLogSet1(1, 3, 0x11800D14, "data", "", nullptr, nullptr) + 10;
              }),
              9);
    EXPECT_EQ(Walk(ReadFile(kSys)).size(), 1u);
    EXPECT_NE(SyslogText().find("Error connecting to target server"), std::string::npos);
}

}  // namespace
