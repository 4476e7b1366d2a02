// The flash stage of an update: the plan against the FIS directory, the
// backup, the writing with three attempts, and the rollback. Every case starts
// from the simulated chip's known image and ends with a byte comparison of the
// whole flash (FIS directory included) and of the partition windows against
// what the case expects.
#include "appliance.h"
#include "cksum.h"
#include "flash.h"
#include "kdouble.h"
#include "qvx/raii.h"
#include "updater/image.h"
#include "updater/state.h"

#include <regex>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qvxtest::FlashChip;
using qvxtest::GetLe32;
using qvxtest::KDouble;
using qvxtest::KdRecord;
using qvxtest::PutLe32;

const uint32_t EB = 0x10000;  // the chip's erase block
// Blanks, a quote and shell syntax: every command must carry it as one word.
// An unescaped "$(...)" would leave the file "pwned" in the current folder.
const std::string kDir = "/volume1/upd@te it's $(:>pwned)";

bool Injected()
{
    char cwd[4096];
    return getcwd(cwd, sizeof(cwd)) != nullptr && access((std::string(cwd) + "/pwned").c_str(), F_OK) == 0;
}

// Bytes of a package image: a stream of its own per name.
std::string Img(const std::string& name, size_t len)
{
    std::string s(len, '\0');
    uint32_t x = 0x9E3779B9u;
    for (char c : name) {
        x = (x ^ uint8_t(c)) * 0x01000193u;
    }
    for (size_t i = 0; i < len; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

size_t FirstDiff(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return a.size() == b.size() ? std::string::npos : n;
}

struct Window {
    uint32_t base;
    uint32_t size;
    bool operator==(const Window&) const = default;
};

// What the flash should hold: the chip's image at the start, changed by the
// writes and restores a case expects, in their order. Device N holds the
// directory's entry N (the sim lays the chip out that way).
class Expected {
public:
    Expected(std::string flash, uint32_t fisBase, int entries)
        : flash_(std::move(flash)), orig_(flash_), fisBase_(fisBase)
    {
        for (int n = 0; n < entries; ++n) {
            const size_t e = fisBase_ + 256 * n;
            names_.push_back(flash_.substr(e, strnlen(flash_.data() + e, 16)));
            windows_.push_back({GetLe32(flash_, e + 16), GetLe32(flash_, e + 24)});
        }
        origWindows_ = windows_;
    }

    int Dev(const std::string& part) const
    {
        for (size_t n = 0; n < names_.size(); ++n) {
            if (strcasecmp(names_[n].c_str(), part.c_str()) == 0) {
                return int(n);
            }
        }
        ADD_FAILURE() << "no partition " << part;
        return 0;
    }
    // The partition's bytes as the chip held them at the start.
    std::string Original(const std::string& part, uint32_t len) const
    {
        return orig_.substr(origWindows_[Dev(part)].base, len);
    }
    uint32_t OrigDataLen(const std::string& part) const { return GetLe32(orig_, fisBase_ + 256 * Dev(part) + 32); }

    // The partition moved to (base, size), erased, programmed with data, and
    // its directory entry rewritten.
    void Write(const std::string& part, uint32_t base, uint32_t size, const std::string& data)
    {
        const int n = Dev(part);
        flash_.replace(base, size, std::string(size, '\xFF'));
        flash_.replace(base, data.size(), data);
        SetEntry(n, base, size, uint32_t(data.size()));
        windows_[n] = {base, size};
    }
    // A partition written in place with a package image.
    void WriteInPlace(const std::string& part, const std::string& data)
    {
        const Window w = origWindows_[Dev(part)];
        Write(part, w.base, w.size, data);
    }
    // The partition back at its first place with its first bytes and entry.
    void Restore(const std::string& part)
    {
        const int n = Dev(part);
        const Window w = origWindows_[n];
        flash_.replace(w.base, w.size, orig_.substr(w.base, w.size));
        flash_.replace(fisBase_ + 256 * n, 256, orig_.substr(fisBase_ + 256 * n, 256));
        windows_[n] = w;
    }

    void Check() const
    {
        const std::string now = FlashChip::Image();
        const size_t diff = FirstDiff(now, flash_);
        EXPECT_EQ(std::string::npos, diff) << "first difference at flash address 0x" << std::hex << diff;
        for (size_t n = 0; n < windows_.size(); ++n) {
            const qvxtest::FlashWindow w = FlashChip::Window(int(n));
            EXPECT_EQ(windows_[n], (Window{w.start, w.size})) << "window of /dev/mtd" << n;
        }
    }

private:
    void SetEntry(int n, uint32_t base, uint32_t size, uint32_t dataLen)
    {
        const size_t e = fisBase_ + 256 * n;
        PutLe32(flash_, e + 16, base);
        PutLe32(flash_, e + 24, size);
        PutLe32(flash_, e + 32, dataLen);
    }

    std::string flash_;
    const std::string orig_;
    const uint32_t fisBase_;
    std::vector<std::string> names_;
    std::vector<Window> windows_;
    std::vector<Window> origWindows_;
};

// Records of the kernel double between two marks of the record file.
struct Span {
    std::vector<KdRecord> recs;

    long Count(const std::string& request, int dev) const
    {
        long n = 0;
        for (const KdRecord& r : recs) {
            n += r.request == request && r.path == "/dev/mtd" + std::to_string(dev);
        }
        return n;
    }
    long BytesRead(int dev) const { return Sum("read", dev, &KdRecord::out); }
    long BytesWritten(int dev) const { return Sum("write", dev, &KdRecord::in); }

private:
    long Sum(const char* call, int dev, long KdRecord::*field) const
    {
        long n = 0;
        for (const KdRecord& r : recs) {
            if (r.call == call && r.path == "/dev/mtd" + std::to_string(dev) && r.result >= 0) {
                n += r.*field;
            }
        }
        return n;
    }
};

class ImageTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        qvxtest::ApplianceTest::SetUp();
        Fresh();
    }
    void TearDown() override
    {
        memset(gMtdDevices, 0, sizeof(gMtdDevices));
        memset(gPatchInfo, 0, sizeof(gPatchInfo));
        gnPatchInfo = 0;
        gbGroupUpdate = 0;
        qvx::updater::gUpdateDirFd = AT_FDCWD;
    }

    // The update directory as the run holds it.
    void HoldUpdateDir(const std::string& dir)
    {
        snprintf(gszUpdateDir, sizeof(gszUpdateDir), "%s", dir.c_str());
        updateDir_.reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(updateDir_) << dir;
        qvx::updater::gUpdateDirFd = updateDir_.get();
    }

    // The appliance as the profile makes it, and the run's state as the
    // update run sets it before the flash stage.
    void Fresh()
    {
        ResetAppliance();
        KDouble::Clear();
        const bool junior = Profile() == "flash6";
        memset(gMtdDevices, 0, sizeof(gMtdDevices));
        memset(gPatchInfo, 0, sizeof(gPatchInfo));
        if (junior) {
            memcpy(gMtdDevices, gMtdDevicesJunior, sizeof(gMtdDevicesJunior));
            memcpy(gPatchInfo, gPatchInfoJunior, sizeof(gPatchInfoJunior));
            gnPatchInfo = 6;
        } else {
            memcpy(gMtdDevices, gMtdDevicesOther, sizeof(gMtdDevicesOther));
            memcpy(gPatchInfo, gPatchInfoOther, sizeof(gPatchInfoOther));
            gnPatchInfo = 8;
        }
        snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", junior ? "/dev/mtd5" : "/dev/mtd7");
        gbGroupUpdate = 0;
        gEraseBlockSize = 0;
        gProgressDone = 0;
        gProgressTotal = 0;
        ASSERT_EQ(0, mkdir(kDir.c_str(), 0755));
        HoldUpdateDir(kDir);

        int used = 0;
        fis_.assign(16, FIS_DIR_ENTRY{});
        const int room = int(fis_.size() * sizeof(FIS_DIR_ENTRY));
        nFis_ = TENVMTDGetPartitionInfo(gszDevMtdPartition, fis_.data(), room, &used);
        ASSERT_GT(nFis_, 0);
        fis_.resize(size_t(nFis_));
    }

    Expected Start() const
    {
        const FIS_DIR_ENTRY& dir = fis_.back();
        return Expected(FlashChip::Image(), dir.flash_base, nFis_);
    }

    void Package(const std::map<std::string, std::string>& files)
    {
        for (const auto& [name, data] : files) {
            ASSERT_TRUE(WriteFile(kDir + "/" + name, data));
        }
    }

    const UPDT_PATCH_ENTRY& Row(const std::string& part) const
    {
        for (int r = 0; r < gnPatchInfo; ++r) {
            if (part == gPatchInfo[r].pszPartName) {
                return gPatchInfo[r];
            }
        }
        throw std::runtime_error("no row " + part);
    }

    size_t Mark() const { return KDouble::Records().size(); }
    Span Between(size_t from, size_t to) const
    {
        std::vector<KdRecord> all = KDouble::Records();
        return Span{std::vector<KdRecord>(all.begin() + long(from), all.begin() + long(std::min(to, all.size())))};
    }

    // The flash stage as the update run does it: plan, backup (not in a group
    // update), write, and after a failed write the rollback (not in a group
    // update either). Record marks between the steps.
    struct Stage {
        int plan = 99, backup = 99, patch = 99, rollback = 99;
        size_t planned = 0, backedUp = 0, patched = 0, end = 0;
    };
    Stage RunStage(const std::function<void()>& afterPlan = {})
    {
        Stage s;
        s.plan = UPDTInitPatchInfo(fis_.data(), nFis_);
        s.planned = Mark();
        if (s.plan != 0) {
            return s;
        }
        if (!gbGroupUpdate) {
            s.backup = UPDTBackupOldPartition(fis_.data(), nFis_);
            if (s.backup == 0 && qvx::image::RecordWrite(fis_.data(), nFis_) != 0) {
                s.backup = -2;
            }
            if (s.backup != 0) {
                return s;
            }
        }
        s.backedUp = Mark();
        if (afterPlan) {
            afterPlan();
        }
        s.patch = UPDTDoPatch(fis_.data(), nFis_);
        s.patched = Mark();
        if (s.patch != 0 && !gbGroupUpdate) {
            s.rollback = UPDTRollBack(fis_.data(), nFis_);
        }
        s.end = Mark();
        return s;
    }

    std::vector<FIS_DIR_ENTRY> fis_;
    int nFis_ = 0;
    qvx::Fd updateDir_;
};

// ---- the flash stage, case by case (8-partition appliance) -------------------

TEST_F(ImageTest, FlashStageCases)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "laid out for the 8-partition flash";
    }
    struct Case {
        const char* what;
        std::function<std::map<std::string, std::string>(const Expected&)> package;
        std::vector<std::string> rules = {};
        int patch = 0;      // UPDTDoPatch's result
        int rollback = 99;  // 99: no rollback ran
        // The flash afterwards, from the start image.
        std::function<void(Expected&, const std::map<std::string, std::string>&)> expect;
        // Erase requests of the writing and the rollback per device; devices not named: 0.
        std::map<int, long> erases = {};
        std::function<void()> afterPlan = {};
        const char* log = nullptr;  // a line the case must log
        int logTimes = 0;           // how often (0: at least once)
        bool group = false;
        bool refused = false;  // nothing erased or written before the rollback
    };
    const auto samePlace = [](Expected& x, const std::map<std::string, std::string>& pkg) {
        static const std::map<std::string, std::string> part = {
            {"RedBoot.msys", "RedBoot"},  {"zImage", "zImage"}, {"rd.bin", "rd.gz"},
            {"AllLib.tgz", "AllLib.tgz"}, {"vendor", "vendor"}, {"tenvcfg", "tenvcfg"}};
        for (const char* file : {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz", "vendor", "tenvcfg"}) {
            if (pkg.count(file)) {
                x.WriteInPlace(part.at(file), pkg.at(file));
            }
        }
    };
    const auto unchanged = [](Expected&, const std::map<std::string, std::string>&) {};

    using Pkg = std::map<std::string, std::string>;
    const Case cases[] = {
        {.what = "every image written in place",
         .package =
             [](const Expected&) {
                 return Pkg{{"RedBoot.msys", Img("boot", 0x41234)}, {"zImage", Img("kernel", 0x150000)},
                            {"rd.bin", Img("ramdisk", 0x120000)},   {"AllLib.tgz", Img("libs", 0x90000)},
                            {"vendor", Img("vendor", 0x8000)},      {"tenvcfg", Img("cfg", 0x30001)}};
             },
         .expect = samePlace,
         .erases = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {.what = "one erase block, and one block and a byte",
         .package =
             [](const Expected&) {
                 return Pkg{{"vendor", Img("vendor", EB)}, {"zImage", Img("kernel", EB + 1)}};
             },
         .expect = samePlace,
         .erases = {{1, 1}, {4, 1}}},
        {.what = "no image: nothing written, directory untouched",
         .package = [](const Expected&) { return Pkg{}; },
         .expect = unchanged},
        {.what = "unchanged bootloader skipped",
         .package =
             [](const Expected& x) {
                 return Pkg{{"RedBoot.msys", x.Original("RedBoot", x.OrigDataLen("RedBoot"))},
                            {"zImage", Img("kernel", 0x20000)}};
             },
         .expect = [](Expected& x, const Pkg& pkg) { x.WriteInPlace("zImage", pkg.at("zImage")); },
         .erases = {{1, 1}},
         .log = "Skipping RedBoot.msys due to the checksum matches"},
        {.what = "bootloader differing in its last byte written",
         .package =
             [](const Expected& x) {
                 std::string boot = x.Original("RedBoot", x.OrigDataLen("RedBoot"));
                 boot.back() = char(boot.back() ^ 0x01);
                 return Pkg{{"RedBoot.msys", boot}};
             },
         .expect = samePlace,
         .erases = {{0, 1}}},
        {.what = "re-layout: the kernel grows into the ramdisk's spare blocks",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x280000)}, {"rd.bin", Img("ramdisk", 0x100000)}};
             },
         .expect =
             [](Expected& x, const Pkg& pkg) {
                 x.Write("zImage", 0x080000, 0x280000, pkg.at("zImage"));
                 x.Write("rd.gz", 0x300000, 0x880000, pkg.at("rd.bin"));
             },
         .erases = {{1, 1}, {2, 1}},
         .log = "NEED RESIZE THE PARTITION"},
        // rd.gz keeps 44 spare blocks and AllLib.tgz gets 44: the kernel's
        // one extra block comes from rd.gz, which has no image in the package
        // and moves from its backup.
        {.what = "re-layout tie: the earlier row gives, and moves from its backup",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x200001)}, {"AllLib.tgz", Img("libs", 0x140000)}};
             },
         .expect =
             [](Expected& x, const Pkg& pkg) {
                 x.Write("zImage", 0x080000, 0x210000, pkg.at("zImage"));
                 x.Write("rd.gz", 0x290000, 0x8F0000, x.Original("rd.gz", x.OrigDataLen("rd.gz")));
                 x.WriteInPlace("AllLib.tgz", pkg.at("AllLib.tgz"));
             },
         .erases = {{1, 1}, {2, 1}, {3, 1}}},
        // The third pass over the byte (backup, read-back, end of stage)
        // sees it changed, as after a later row wrote over it.
        {.what = "a row changed after it was written: the end-of-stage check fails, rolled back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x20000)}};
             },
         .rules = {"flip path=/dev/mtd1 offset=0x100 at=3"},
         .patch = -1,
         .rollback = 0,
         .expect = [](Expected&, const Pkg&) {},
         .erases = {{1, 2}},
         .log = "(UPDTDoPatch) [zImage] no longer holds its image"},
        {.what = "group update: a partition to move without image is refused before any erase",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x200001)}, {"AllLib.tgz", Img("libs", 0x140000)}};
             },
         .patch = -1,
         .expect = unchanged,
         .log = "a group update has no backup of it",
         .group = true,
         .refused = true},
        // rd.gz and AllLib.tgz are full; only RedBoot has blocks to spare.
        {.what = "no donor but the bootloader: refused before any erase, rolled back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x210000)},
                            {"rd.bin", Img("ramdisk", 0x900000)},
                            {"AllLib.tgz", Img("libs", 0x400000)}};
             },
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{1, 1}, {2, 1}, {3, 1}},
         .log = "fail to resize",
         .refused = true},
        {.what = "fixed partition one byte over its block: refused before any erase",
         .package =
             [](const Expected&) {
                 return Pkg{{"vendor", Img("vendor", EB + 1)}};
             },
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{4, 1}},
         .log = "fail to resize",
         .refused = true},
        // Pass 1 over the byte is the backup's read.
        {.what = "read-back differs at one offset in every attempt",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x30000)}};
             },
         .rules = {"flip path=/dev/mtd1 offset=0x2100 at=2 count=0"},
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{1, 4}},
         .log = "vs [/dev/mtd1] error at offset 0x8192",
         .logTimes = 3},
        {.what = "read-back differs once: the second attempt verifies",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x30000)}};
             },
         .rules = {"flip path=/dev/mtd1 offset=0x2100 at=2 count=1"},
         .expect = samePlace,
         .erases = {{1, 2}},
         .log = "error at offset 0x8192",
         .logTimes = 1},
        {.what = "erase failing twice, then succeeding",
         .package =
             [](const Expected&) {
                 return Pkg{{"rd.bin", Img("ramdisk", 0x28000)}};
             },
         .rules = {"fail call=ioctl path=/dev/mtd2 req=MEMERASE at=1 count=2"},
         .expect = samePlace,
         .erases = {{2, 3}},
         .log = "UPDTDoPatch: TENVMTDErasePartition() fail",
         .logTimes = 2},
        {.what = "FIS rewrite failing: no further attempt, rolled back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x30000)}, {"rd.bin", Img("ramdisk", 0x28000)}};
             },
         .rules = {"fail call=ioctl req=FIS name=zImage at=1"},
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{1, 2}, {2, 1}},
         .log = "UPDTDoPatch: TENVMTDModifyFISEntry() fail",
         .logTimes = 1},
        {.what = "image grown after planning: every attempt fails, rolled back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x30000)}};
             },
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{1, 4}},
         .afterPlan =
             [] {
                 int fd = open((kDir + "/zImage").c_str(), O_WRONLY | O_APPEND);
                 EXPECT_EQ(1, write(fd, "x", 1));
                 close(fd);
             },
         .log = "only 196609 bytes, 196608 bytes needed",
         .logTimes = 3},
        {.what = "image shrunk after planning: every attempt fails, rolled back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x30000)}};
             },
         .patch = -1,
         .rollback = 0,
         .expect = unchanged,
         .erases = {{1, 4}},
         .afterPlan = [] { EXPECT_EQ(0, truncate((kDir + "/zImage").c_str(), 0x2FFFF)); },
         .log = "only 196607 bytes, 196608 bytes needed",
         .logTimes = 3},
        // The kernel grows into rd.gz; AllLib.tgz cannot be written, so the
        // run rolls back; rd.gz's partition request fails then, and the kernel
        // and AllLib.tgz still go back.
        {.what = "rollback goes on past a partition it cannot put back",
         .package =
             [](const Expected&) {
                 return Pkg{{"zImage", Img("kernel", 0x280000)},
                            {"rd.bin", Img("ramdisk", 0x100000)},
                            {"AllLib.tgz", Img("libs", 0x40000)}};
             },
         .rules = {"fail call=write path=/dev/mtd3 at=1 count=3", "fail call=ioctl req=PARTITION path=/dev/mtd2 at=2"},
         .patch = -1,
         .rollback = -1,
         .expect =
             [](Expected& x, const Pkg& pkg) {
                 x.Write("zImage", 0x080000, 0x280000, pkg.at("zImage"));
                 x.Write("rd.gz", 0x300000, 0x880000, pkg.at("rd.bin"));
                 x.Restore("zImage");
                 x.Restore("AllLib.tgz");
             },
         .erases = {{1, 2}, {2, 1}, {3, 4}},
         .log = "UPDTRollBack: TENVMTDModifyPartitionSize() fail",
         .logTimes = 1},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        gbGroupUpdate = c.group ? 1 : 0;
        Expected x = Start();
        const std::map<std::string, std::string> pkg = c.package(x);
        Package(pkg);
        KDouble::SetRules(c.rules);

        const Stage s = RunStage(c.afterPlan);
        ASSERT_EQ(0, s.plan);
        EXPECT_EQ(c.group ? 99 : 0, s.backup);
        EXPECT_EQ(c.patch, s.patch);
        EXPECT_EQ(c.rollback, s.rollback);
        c.expect(x, pkg);
        x.Check();

        // Erase requests of the writing and the rollback; a refused plan
        // touches nothing before the rollback.
        const Span patch = Between(s.backedUp, s.patched);
        const Span both = Between(s.backedUp, s.end);
        long touched = 0;  // erases and writes of the writing step
        for (int dev = 0; dev < nFis_; ++dev) {
            EXPECT_EQ(c.erases.count(dev) ? c.erases.at(dev) : 0, both.Count("MEMERASE", dev)) << "/dev/mtd" << dev;
            touched += patch.Count("MEMERASE", dev) + patch.Count("write", dev);
        }
        if (c.refused) {
            EXPECT_EQ(0, touched);
        }
        // The passes: the backup reads every partition once; the bootloader
        // comparison reads "/dev/mtd0" once when the package has a
        // bootloader; a single attempt writes its image once and reads it
        // back twice (after the write, and once more at the end of the stage).
        const Span plan = Between(0, s.planned);
        EXPECT_EQ(pkg.count("RedBoot.msys") ? long(FlashChip::Window(0).size) : 0, plan.BytesRead(0));
        if (!c.group) {
            const Span backup = Between(s.planned, s.backedUp);
            for (int dev = 0; dev < nFis_; ++dev) {
                EXPECT_EQ(long(fis_[dev].size), backup.BytesRead(dev)) << "backup of /dev/mtd" << dev;
            }
        }
        if (c.patch == 0) {
            for (const auto& [dev, n] : c.erases) {
                if (n == 1) {
                    const long len = long(gPatchInfo[dev].ulDataLen);
                    EXPECT_EQ(len, patch.BytesWritten(dev)) << "/dev/mtd" << dev;
                    EXPECT_EQ(2 * len, patch.BytesRead(dev)) << "/dev/mtd" << dev;
                }
            }
        }
        if (c.log != nullptr) {
            const std::string log = SyslogText();
            size_t times = 0;
            for (size_t at = log.find(c.log); at != std::string::npos; at = log.find(c.log, at + 1)) {
                ++times;
            }
            if (c.logTimes == 0) {
                EXPECT_LT(0u, times) << c.log;
            } else {
                EXPECT_EQ(size_t(c.logTimes), times) << c.log;
            }
        }
        EXPECT_FALSE(Injected());
        EXPECT_EQ("", Run({"sh", "-c", "ls -d /tmp/imgbuff.tmp* 2>/dev/null"}).out);
    }
}

// ---- the plan ----------------------------------------------------------------

TEST_F(ImageTest, PlanRowsFromFilesAndDirectory)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "laid out for the 8-partition flash";
    }
    Package({{"zImage", Img("kernel", EB + 1)}, {"vendor", Img("vendor", EB)}, {"AllLib.tgz", Img("libs", 0x500000)}});
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_EQ(EB, gEraseBlockSize);

    struct Want {
        const char* part;
        uint32_t start, size, dataLen;
        int balance, need;
    } rows[] = {
        {"RedBoot", 0x000000, 0x080000, 0x04A000, 3, 0},  // no RedBoot.msys: kept
        {"zImage", 0x080000, 0x200000, EB + 1, 30, 1},    // one byte over a block: two blocks
        {"rd.gz", 0x280000, 0x900000, 0x63F10B, 44, 0},   // kept: blocks of its FIS data length
        {"AllLib.tgz", 0xB80000, 0x400000, 0x500000, -16, 1},
        {"vendor", 0xF80000, 0x010000, EB, 0, 1},  // exactly one block
        {"tenvcfg", 0xF90000, 0x050000, 0x020000, 3, 0},
        {"RedBoot Config", 0xFE0000, 0x010000, 0x1000, 0, 0},
        {"FIS Directory", 0xFF0000, 0x010000, 0x010000, 0, 0},
    };
    for (const Want& w : rows) {
        SCOPED_TRACE(w.part);
        const UPDT_PATCH_ENTRY& r = Row(w.part);
        EXPECT_EQ(w.start, r.ulStart);
        EXPECT_EQ(w.size, r.ulSize);
        EXPECT_EQ(w.dataLen, r.ulDataLen);
        EXPECT_EQ(w.balance, r.nBalance);
        EXPECT_EQ(0, r.nBlockChange);
        EXPECT_EQ(w.need, r.fneedupdate);
    }
    EXPECT_EQ(1, UPDTHasNegativeBalance(gPatchInfo, gnPatchInfo));
    EXPECT_EQ(0, UPDTHasNegativeBalance(gPatchInfo, 3));
    const std::string log = SyslogText();
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(: init_patch_info\.cpp:\d+ flashsize = 0x01000000, eraseblock = 0x00010000)")));
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(: init_patch_info\.cpp:\d+ PATCHINFO: part\[zImage\])")));
    EXPECT_NE(std::string::npos, log.find("UPDTInitPatchInfo("));
    EXPECT_NE(std::string::npos, log.find("): file [rd.bin] not included in the patch package "));
    EXPECT_NE(std::string::npos, log.find("PATCHINFO: part[zImage] file[zImage] start = [0x00080000] size[0x2097152] "
                                          "datalen=[0x00010001] nblock[2] balance[30] fneedupdate[1]"));
}

TEST_F(ImageTest, PlanFailures)
{
    if (Profile() != "flash8") {
        GTEST_SKIP() << "laid out for the 8-partition flash";
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<FIS_DIR_ENTRY>&)> edit;
        std::map<std::string, std::string> files;
        const char* log;
        const char* line = "";  // a further text of the same line
    } cases[] = {
        {"images beyond the flash",
         {},
         {{"zImage", Img("k", 0x200000)}, {"rd.bin", Img("r", 0x900000)}, {"AllLib.tgz", Img("l", 0x500001)}},
         "): the binary size exceeds flash size limit(total = 257)"},
        {"a row without FIS entry",
         [](std::vector<FIS_DIR_ENTRY>& d) { memcpy(d[3].name, "Other\0", 6); },
         {},
         "): get idx of partition 3 [AllLib.tgz] fail"},
        {"directory not above the bootloader",
         [](std::vector<FIS_DIR_ENTRY>& d) { d[0].flash_base = 0xFF0000; },
         {},
         "): flashsize == 0"},
        {"directory of size 0", [](std::vector<FIS_DIR_ENTRY>& d) { d[7].size = 0; }, {}, "): flashsize == 0"},
        // What an update cut off while it moved partitions leaves: a grown
        // kernel over the ramdisk's first block, an entry longer than its
        // partition. Neither is a layout to write over.
        {"overlapping entries",
         [](std::vector<FIS_DIR_ENTRY>& d) { d[1].size += 0x10000; },
         {{"zImage", Img("k", 0x10001)}},
         "init_patch_info.cpp:",
         "FIS entries zImage and rd.gz overlap"},
        {"entry longer than its partition",
         [](std::vector<FIS_DIR_ENTRY>& d) { d[3].data_length = d[3].size + 1; },
         {},
         "init_patch_info.cpp:",
         "FIS entry AllLib.tgz: data length 0x00400001 exceeds size 0x00400000"},
        // A zeroed entry holds nothing and overlaps nothing, but a kernel
        // planned there would be laid over the bootloader, and the rollback
        // would have no window to put it back into.
        {"image for a zeroed entry",
         [](std::vector<FIS_DIR_ENTRY>& d) { d[1].flash_base = d[1].size = d[1].data_length = 0; },
         {{"zImage", Img("k", 70000)}},
         "): [zImage] would be written at 0x00000000 size 0x00020000, from 0x00000000 size 0x00000000"},
        // The kernel grows by a block; vendor, fixed, stays where it is.
        {"re-layout over a partition that does not move",
         [](std::vector<FIS_DIR_ENTRY>& d) {
             d[4].flash_base = 0x280000;
             d[2].flash_base = 0x290000;
             d[2].size = 0x8F0000;
             d[2].data_length = 0x100000;
         },
         {{"zImage", Img("k", 0x200001)}},
         "): the plan lays [zImage] over [vendor]"},
        {"image window off the erase blocks",
         [](std::vector<FIS_DIR_ENTRY>& d) {
             d[1].flash_base += 0x100;
             d[1].size -= 0x100;
         },
         {{"zImage", Img("k", 0x1000)}},
         "): [zImage] would be written at 0x00080100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        Package(c.files);
        std::vector<FIS_DIR_ENTRY> dir = fis_;
        if (c.edit) {
            c.edit(dir);
        }
        EXPECT_EQ(-1, UPDTInitPatchInfo(dir.data(), int(dir.size())));
        const std::string log = SyslogText();
        const size_t at = log.find(c.log);
        ASSERT_NE(std::string::npos, at) << c.log << "\n" << log;
        EXPECT_NE(std::string::npos, log.substr(at, log.find('\n', at) - at).find(c.line)) << c.line;
    }
    // The writing stage asks again, of the directory it is given, before its
    // first partition request.
    Fresh();
    Package({{"zImage", Img("k", 0x10000)}});
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    std::vector<FIS_DIR_ENTRY> zeroed = fis_;
    zeroed[1].flash_base = zeroed[1].size = zeroed[1].data_length = 0;
    const size_t mark = Mark();
    EXPECT_EQ(-1, UPDTDoPatch(zeroed.data(), nFis_));
    EXPECT_TRUE(Between(mark, Mark()).recs.empty());
    EXPECT_TRUE(
        std::regex_search(SyslogText(), std::regex(R"(UPDTDoPatch\(\d+\): \[zImage\] would be written at )"
                                                   R"(0x00080000 size 0x00200000, from 0x00000000 size 0x00000000)")));

    EXPECT_EQ(-1, UPDTInitPatchInfo(nullptr, 8));
    EXPECT_EQ(-1, UPDTInitPatchInfo(fis_.data(), 0));
    memset(gMtdDevices, 0, sizeof(gMtdDevices));
    EXPECT_EQ(-1, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_NE(std::string::npos, SyslogText().find("): fail to get device info"));
}

TEST_F(ImageTest, BootloaderCopyIsMadeAfreshAndRemoved)
{
    // A link planted under the scratch name is neither followed nor used.
    ASSERT_TRUE(WriteFile("/etc/victim", "keep"));
    ASSERT_EQ(0, symlink("/etc/victim", "/tmp/imgbuff.tmp"));
    const std::string boot = Img("boot", 0x1234);
    Package({{"RedBoot.msys", boot}});
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_EQ(1, Row("RedBoot").fneedupdate);
    EXPECT_EQ("keep", ReadFile("/etc/victim"));
    // The copy was padded to the partition's length before its CRC was taken.
    const std::string padded = boot + std::string(FlashChip::Window(0).size - boot.size(), '\xFF');
    bool sawCopy = false;
    for (const std::string& args : ToolCalls("cksum")) {
        sawCopy |= args.starts_with("/tmp/imgbuff.tmp.") && args.size() == strlen("/tmp/imgbuff.tmp.XXXXXX");
    }
    EXPECT_TRUE(sawCopy);
    EXPECT_EQ("", Run({"sh", "-c", "ls /tmp/imgbuff.tmp.* 2>/dev/null"}).out) << "the private copy was left";
    // An unchanged bootloader whose CRC equals the padded copy's is kept.
    Fresh();
    Package({{"RedBoot.msys", boot}});
    FlashChip::Put(FlashChip::Window(0).start, padded);
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_EQ(0, Row("RedBoot").fneedupdate);
    // Without a CRC of the partition the bootloader is left alone.
    Fresh();
    Package({{"RedBoot.msys", boot}});
    SetToolAnswer("cksum", "", 1, "/dev/mtd0");
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_EQ(0, Row("RedBoot").fneedupdate);
    // A folder a user made at the scratch name neither forces a write of an
    // unchanged bootloader nor is touched.
    Fresh();
    Package({{"RedBoot.msys", boot}});
    FlashChip::Put(FlashChip::Window(0).start, padded);
    ASSERT_EQ(0, AsUser(1000, [] {
                  return mkdir("/tmp/imgbuff.tmp", 0755) == 0 && mkdir("/tmp/imgbuff.tmp/in", 0755) == 0 ? 0 : 1;
              }));
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    EXPECT_EQ(0, Row("RedBoot").fneedupdate);
    EXPECT_TRUE(PathExists("/tmp/imgbuff.tmp/in"));
}

TEST_F(ImageTest, ChecksumOfAFile)
{
    const std::string data = Img("cksum", 5000);
    ASSERT_TRUE(WriteFile("/tmp/a file", data));
    char crc[16] = "stale";
    char len[16] = "stale";
    ASSERT_EQ(0, UPDTGetCksum("/tmp/a file", crc, len));
    EXPECT_EQ(std::to_string(qvxtest::PosixCksum(data)), crc);
    EXPECT_STREQ("5000", len);

    struct Case {
        const char* what;
        const char* answer;  // nullptr: the tool's own answer
        int status;
        const char* path;
    } cases[] = {
        {"missing file", nullptr, 0, "/tmp/none"},
        {"one word", "123\n", 0, "/tmp/a file"},
        {"no output", "", 0, "/tmp/a file"},
        {"failed tool", "123 5000 /tmp/a file\n", 1, "/tmp/a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer != nullptr) {
            SetToolAnswer("cksum", c.answer, c.status);
        }
        strcpy(crc, "stale");
        strcpy(len, "stale");
        EXPECT_EQ(-1, UPDTGetCksum(c.path, crc, len));
        EXPECT_STREQ("", crc);
        EXPECT_STREQ("", len);
    }
    EXPECT_NE(std::string::npos, SyslogText().find("Fail to get checksum of /tmp/a file"));
}

TEST_F(ImageTest, FixedPartitions)
{
    for (const char* name : {"tenvcfg", "vendor", "RedBoot Config", "FIS Directory", "fis directory", "VENDOR"}) {
        EXPECT_EQ(1, UPDTIsFixedPartition(name)) << name;
    }
    for (const char* name : {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor ", ""}) {
        EXPECT_EQ(0, UPDTIsFixedPartition(name)) << name;
    }
    EXPECT_EQ(0, UPDTIsFixedPartition(nullptr));
}

// A partition without data has all its blocks to spare but gives away at
// most all but one: the kernel refuses a partition of size 0, and would do so
// only when the run reaches it, after the grown partition was moved.
TEST_F(ImageTest, DonorKeepsItsLastBlock)
{
    const uint32_t savedEb = gEraseBlockSize;
    gEraseBlockSize = EB;
    const struct {
        int32_t kernelBalance;
        int result;
        int32_t libsChange;  // AllLib.tgz: 3 blocks, no data
    } cases[] = {
        {-2, 0, -2}, {-3, -1, -2},  // rd.gz's only block and AllLib.tgz's last one stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernelBalance);
        UPDT_PATCH_ENTRY rows[] = {
            {"RedBoot", "RedBoot.msys", 0, EB, EB, 0, 0, 0, 1, 0},
            {"zImage", "zImage", EB, 0, 2 * EB, c.kernelBalance, 0, 1, 1, 0},
            {"rd.gz", "rd.bin", 3 * EB, 0, EB, 1, 0, 0, 1, 0},
            {"AllLib.tgz", "AllLib.tgz", 4 * EB, 0, 3 * EB, 3, 0, 0, 1, 0},
        };
        EXPECT_EQ(c.result, ErrUPDTAdjustPartitionSize(rows, 4));
        EXPECT_EQ(0, rows[2].nBlockChange);
        EXPECT_EQ(c.libsChange, rows[3].nBlockChange);
        if (c.result == 0) {
            EXPECT_EQ(EB, rows[3].ulSize);
            EXPECT_EQ(6 * EB, rows[3].ulStart);
        }
    }
    gEraseBlockSize = savedEb;
}

// ---- copy and comparison -----------------------------------------------------

TEST_F(ImageTest, CopyAndVerifyArguments)
{
    const std::string data = Img("img", 20000);
    ASSERT_TRUE(WriteFile("/tmp/img", data));
    ASSERT_TRUE(WriteFile("/tmp/dev", std::string(32768, '\xFF')));
    EXPECT_EQ(-1, UPDTCopyFile(nullptr, "/tmp/dev", 20000, 16384));
    EXPECT_EQ(-1, UPDTCopyFile("/tmp/img", nullptr, 20000, 16384));
    EXPECT_EQ(-1, UPDTCopyFile("/tmp/img", "/tmp/dev", 0, 16384));
    EXPECT_EQ(-1, UPDTCopyFile("/tmp/img", "/tmp/dev", 20000, 0));
    EXPECT_EQ(-1, UPDTVerifyFile("/tmp/img", "/tmp/dev", 0, 8192));
    EXPECT_EQ(-1, UPDTVerifyFile("/tmp/img", "/tmp/dev", 20000, -1));
    EXPECT_EQ(std::string::npos, SyslogText().find("UPDTCopyFile"));  // silent
    EXPECT_EQ(-1, UPDTCopyFile("/tmp/none", "/tmp/dev", 20000, 16384));
    EXPECT_NE(std::string::npos,
              SyslogText().find("(UPDTCopyFile) open [/tmp/none] error: (2) No such file or directory."));

    // With standard input closed the source opens as descriptor 0.
    EXPECT_EQ(0, InChild([] {
                  close(0);
                  if (UPDTCopyFile("/tmp/img", "/tmp/dev", 20000, 16384) != 0) {
                      return 1;
                  }
                  return UPDTVerifyFile("/tmp/img", "/tmp/dev", 20000, 8192) == 0 ? 0 : 2;
              }));
    EXPECT_EQ(data, ReadFile("/tmp/dev").substr(0, 20000));
}

// ---- backup ------------------------------------------------------------------

TEST_F(ImageTest, BackupCopiesEveryPartitionRaw)
{
    ASSERT_TRUE(WriteFile(kDir + "/" UPDT_BACKUP_DIR "/stale", "x"));
    ASSERT_EQ(0, UPDTBackupOldPartition(fis_.data(), nFis_));
    const std::string flash = FlashChip::Image();
    for (const FIS_DIR_ENTRY& e : fis_) {
        const std::string name(e.name, strnlen(e.name, 16));
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadFile(kDir + "/" UPDT_BACKUP_DIR "/mtd_" + name) == flash.substr(e.flash_base, e.size));
    }
    EXPECT_FALSE(PathExists(kDir + "/" UPDT_BACKUP_DIR "/stale"));
    EXPECT_FALSE(Injected());
    EXPECT_EQ("P:" + std::to_string(30 + 5 * (nFis_ - 1)) + ":      ", ReadFile("/tmp/update.progress"));

    // The update folder may lie in a share: another file system mounted
    // below the backup folder keeps what it holds, and the backup is made.
    const std::string mnt = kDir + "/" UPDT_BACKUP_DIR "/mnt";
    ASSERT_EQ(0, mkdir(mnt.c_str(), 0755));
    ASSERT_EQ(0, mount("tmpfs", mnt.c_str(), "tmpfs", 0, nullptr));
    ASSERT_TRUE(WriteFile(mnt + "/mine", "mine"));
    ASSERT_TRUE(WriteFile(kDir + "/" UPDT_BACKUP_DIR "/stale", "x"));
    EXPECT_EQ(0, UPDTBackupOldPartition(fis_.data(), nFis_));
    EXPECT_EQ("mine", ReadFile(mnt + "/mine"));
    EXPECT_FALSE(PathExists(kDir + "/" UPDT_BACKUP_DIR "/stale"));
    EXPECT_TRUE(PathExists(kDir + "/" UPDT_BACKUP_DIR "/mtd_" + std::string(fis_[0].name, strnlen(fis_[0].name, 16))));
    EXPECT_EQ(0, umount(mnt.c_str()));

    // An entry whose name has no device fails the backup.
    std::vector<FIS_DIR_ENTRY> dir = fis_;
    memcpy(dir[1].name, "other\0", 6);
    EXPECT_EQ(-1, UPDTBackupOldPartition(dir.data(), int(dir.size())));
    EXPECT_NE(std::string::npos, SyslogText().find("UPDTBackupOldPartition("));
    EXPECT_NE(std::string::npos, SyslogText().find("): fail to get device path"));
    EXPECT_EQ(-1, UPDTBackupOldPartition(nullptr, 1));
}

// ---- commands that outgrow a fixed buffer -----------------------------------

TEST_F(ImageTest, LongUpdateDirectoryBacksUpAndRestores)
{
    // 255 characters, each escaped for the shell: the backup and restore
    // commands run to well over 512 bytes and must not be cut short.
    std::string dir = "/volume1";
    while (dir.size() < 240) {
        dir += "/it's a dir";
    }
    dir += std::string(255 - dir.size(), 'x');
    ASSERT_EQ(255u, dir.size());
    ASSERT_TRUE(WriteFile(dir + "/zImage", Img("kernel", 0x30000)));
    HoldUpdateDir(dir);
    KDouble::SetRules({"flip path=/dev/mtd1 offset=0x10 at=2 count=0"});
    Expected x = Start();
    const Stage s = RunStage();
    EXPECT_EQ(0, s.backup);
    EXPECT_EQ(-1, s.patch);
    EXPECT_EQ(0, s.rollback);
    EXPECT_TRUE(PathExists(dir + "/" UPDT_BACKUP_DIR "/mtd_FIS Directory"));
    x.Check();
    EXPECT_EQ(1, Between(s.patched, s.end).Count("MEMERASE", 1));
}

// ---- progress ----------------------------------------------------------------

TEST_F(ImageTest, ProgressEndsAtOneHundred)
{
    Package({{"zImage", Img("kernel", 0x30000)}, {"rd.bin", Img("ramdisk", 0x10000)}});
    ASSERT_EQ(0, UPDTInitPatchInfo(fis_.data(), nFis_));
    ASSERT_EQ(0, UPDTBackupOldPartition(fis_.data(), nFis_));
    ASSERT_EQ(0, UPDTDoPatch(fis_.data(), nFis_));
    EXPECT_EQ(2u * 0x40000, gProgressTotal);
    EXPECT_EQ(gProgressTotal, gProgressDone);
    EXPECT_EQ("P:100:      ", ReadFile("/tmp/update.progress"));
}

// ---- either flash profile ----------------------------------------------------

TEST_F(ImageTest, KernelAndRamdiskWrittenOnThisProfile)
{
    Expected x = Start();
    const std::string kernel = Img("kernel", 0x12345);
    const std::string ramdisk = Img("ramdisk", 0x23456);
    Package({{"zImage", kernel}, {"rd.bin", ramdisk}});
    const Stage s = RunStage();
    EXPECT_EQ(0, s.plan);
    EXPECT_EQ(0, s.backup);
    EXPECT_EQ(0, s.patch);
    x.WriteInPlace("zImage", kernel);
    x.WriteInPlace("rd.gz", ramdisk);
    x.Check();
    const Span fisRequests = Between(s.backedUp, s.patched);
    long onDirectoryDevice = 0;
    for (const KdRecord& r : fisRequests.recs) {
        onDirectoryDevice += r.request == "FIS" && r.path == gszDevMtdPartition;
    }
    EXPECT_EQ(2, onDirectoryDevice);
}

}  // namespace
