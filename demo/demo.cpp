// `make demo`: two update runs of the real updater on a simulated appliance,
// told so that a newcomer sees what the updater does and how it reports it.
//
// Runs inside sim/appliance (flash profiles). Run 1 applies a release
// package; run 2 applies it again to the appliance as it was before run 1,
// with the flash failing writes on one partition, and shows the three
// attempts, the rollback and the flash restored. Exits 1 when a run did not
// end as described.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "appliance.h"
#include "cksum.h"
#include "flash.h"
#include "flash_traffic.h"
#include "kdouble.h"
#include "package.h"
#include "system_disk.h"
#include "watched_run.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::FisEntry;
using qvxtest::FlashChip;

constexpr const char* kUpdateDir = "/volume1/upd@te";
constexpr const char* kUpdateLog = "/var/log/tenvupdate.log";
constexpr const char* kCongratulation = "Congratulation!! The update has been completed!!";
// The partition whose writes fail in run 2, and the chunk the updater
// writes with.
constexpr const char* kFaultyPart = "rd.gz";
constexpr size_t kWriteChunk = 16384;

// Image file -> partition, as the updater's flash image table pairs them.
const std::map<std::string, std::string> kPartOfFile = {
    {"RedBoot.msys", "RedBoot"},  {"zImage", "zImage"}, {"rd.bin", "rd.gz"},
    {"AllLib.tgz", "AllLib.tgz"}, {"vendor", "vendor"}, {"tenvcfg", "tenvcfg"},
};

const char* StageName(char stage)
{
    switch (stage) {
    case 'A':
        return "analysis";
    case 'P':
        return "patch";
    case 'C':
        return "copy";
    case 'R':
        return "ready";
    }
    return "?";
}

std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

void Heading(const std::string& title)
{
    std::string line = "== " + title + " ";
    line.resize(78, '=');
    printf("\n%s\n", line.c_str());
}

void Section(const std::string& title) { printf("\n  %s\n", title.c_str()); }

// Text indented under a section, each line as it is.
void Indented(const std::string& text, const std::string& indent = "    ")
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        printf("%s%s\n", indent.c_str(), text.substr(pos, nl - pos).c_str());
        pos = nl + 1;
    }
}

// The checks of a run: each printed as it is made, all of them counted.
class Verdict {
public:
    void Check(bool ok, const std::string& what)
    {
        printf("    [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
        failed_ += ok ? 0 : 1;
    }
    // On a failure, also what the run printed (the updater prints nothing
    // itself; the programs it runs do, to its standard error).
    bool Passed(const qvxtest::WatchedRun& run) const
    {
        if (failed_ != 0 && !(run.out + run.err).empty()) {
            Section("Standard output and error of the run:");
            Indented(run.out + run.err);
        }
        return failed_ == 0;
    }

private:
    int failed_ = 0;
};

// Shows progress records as they arrive: one line per stage, its values
// appended as they change, wrapped under the first.
class ProgressPrinter {
public:
    void operator()(const qvxtest::ProgressRecord& r)
    {
        std::string value = std::to_string(r.value);
        if (r.stage != stage_) {
            stage_ = r.stage;
            std::string head = Format("    %6.3fs  %c %-9s", r.seconds, r.stage, StageName(r.stage));
            printf("%s%s", column_ == 0 ? "" : "\n", head.c_str());
            column_ = int(head.size());
        } else if (column_ + 1 + int(value.size()) > 78) {
            printf("\n%24s", "");
            column_ = 24;
        }
        printf(" %s", value.c_str());
        column_ += 1 + int(value.size());
        fflush(stdout);
    }
    void End()
    {
        if (column_ > 0) {
            printf("\n");
        }
    }

private:
    char stage_ = 0;
    int column_ = 0;
};

// The updater's lines in syslog, without the syslog header and the source
// position that every line begins with.
std::vector<std::string> UpdaterSyslog()
{
    std::vector<std::string> lines;
    std::string text = ApplianceTest::SyslogText();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        size_t at = line.find(" updater: ");
        if (at == std::string::npos) {
            continue;
        }
        line = line.substr(at + 10);
        // "file.cpp:123 " in front of the message.
        size_t colon = line.find(".cpp:");
        size_t blank = line.find(' ');
        if (colon != std::string::npos && blank != std::string::npos && colon < blank) {
            line = line.substr(blank + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& l : lines) {
        n += l.find(text) != std::string::npos;
    }
    return n;
}

std::string DeviceOf(const std::vector<FisEntry>& fis, const std::string& part)
{
    for (size_t i = 0; i < fis.size(); ++i) {
        if (fis[i].name == part) {
            return "/dev/mtd" + std::to_string(i);
        }
    }
    return "";
}

const FisEntry* EntryOf(const std::vector<FisEntry>& fis, const std::string& part)
{
    for (const FisEntry& e : fis) {
        if (e.name == part) {
            return &e;
        }
    }
    return nullptr;
}

void PrintFisTable(const std::vector<FisEntry>& before, const std::vector<FisEntry>& after)
{
    Section(Format("FIS directory on /dev/mtd%d, before and after the run (hex);", FlashChip::FisDevice()));
    printf("  * marks an entry the run changed\n");
    printf("                       ------- before -------      ------- after --------\n");
    printf("    %-16s  %-8s %-8s %-8s      %-8s %-8s %-8s\n", "name", "base", "size", "data len", "base", "size",
           "data len");
    size_t rows = std::max(before.size(), after.size());
    for (size_t i = 0; i < rows; ++i) {
        const FisEntry* b = i < before.size() ? &before[i] : nullptr;
        const FisEntry* a = i < after.size() ? &after[i] : nullptr;
        bool changed = b == nullptr || a == nullptr || b->name != a->name || b->base != a->base || b->size != a->size ||
                       b->dataLength != a->dataLength;
        auto cols = [](const FisEntry* e) {
            return e ? Format("%08X %08X %08X", e->base, e->size, e->dataLength) : std::string(26, ' ');
        };
        printf("  %c %-16s  %s      %s\n", changed ? '*' : ' ', (a ? a : b)->name.c_str(), cols(b).c_str(),
               cols(a).c_str());
    }
}

void PrintPackage(const qvxtest::PackageSpec& spec, const qvxtest::ApplianceVersion& installed)
{
    Section("The appliance's installed system (/etc.defaults/VERSION):");
    printf("    model %s, version %d.%d.%d, build %d\n", installed.unique.c_str(), installed.major, installed.minor,
           installed.buildPhase, installed.buildNumber);
    Section(Format("The release package in %s (made by the package builder):", kUpdateDir));
    printf("    VERSION         model %s, version %d.%d.%d, build %d\n", spec.unique.c_str(), spec.majorVersion,
           spec.minorVersion, spec.buildPhase, spec.buildNumber);
    for (const qvxtest::PackageImage& image : spec.images) {
        printf("    %-14s  %8zu bytes   image for flash partition \"%s\"\n", image.name.c_str(), image.data.size(),
               kPartOfFile.at(image.name).c_str());
    }
    auto size = [](const std::string& name) {
        struct stat st {};
        return stat((std::string(kUpdateDir) + "/" + name).c_str(), &st) == 0 ? long(st.st_size) : -1L;
    };
    printf("    %-14s  %8ld bytes   CRC, length and a sample of each image\n", "checksum.tenv", size("checksum.tenv"));
    printf("    %-14s  %8ld bytes   root file system (xz tar), staged for the next boot\n", "hda1.tgz",
           size("hda1.tgz"));
    printf("    %-14s  %8zu files   staged for the next boot\n", "packages/", spec.packageFiles.size());
    printf("    %-14s  %8ld bytes   file-index database, staged for the next boot\n", "indexdb.tgz",
           size("indexdb.tgz"));
    printf("    %-14s  %8ld bytes   the release's own updater (this build's)\n", "updater", size("updater"));
}

void PrintLog()
{
    Section(Format("The update log (%s):", kUpdateLog));
    std::string log = ApplianceTest::ReadFile(kUpdateLog);
    Indented(log.empty() ? "(empty)" : log.substr(0, log.find_last_not_of('\n') + 1));
}

std::string EndOf(const qvxtest::WatchedRun& run)
{
    if (run.status < 0) {
        return "could not be started";
    }
    return run.signal != 0 ? Format("killed by signal %d", run.signal) : Format("exit status %d", run.exitCode);
}

// Starts the package's updater as the management software does and shows
// its progress records while it runs.
qvxtest::WatchedRun RunUpdater()
{
    std::string program = std::string(kUpdateDir) + "/updater";
    Section("$ " + program + "      (as the management software starts it)");
    printf(
        "  Progress records, each time /tmp/update.progress changes (seconds since\n"
        "  the start, stage, value; a failure ends with the negated error code):\n");
    ProgressPrinter printer;
    qvxtest::WatchedRun run = qvxtest::RunWatched({program}, std::ref(printer));
    printer.End();
    printf(
        "  (A record overwritten before it could be read is not shown.)\n"
        "    A: 0 started, 10 in the update folder, 100 the package is accepted\n"
        "    P: 10 FIS directory read, 20 images planned, 30..65 one partition\n"
        "       backed up after another, then 60..100 as image bytes are written\n"
        "       and read back\n"
        "    C: 0..70 root archive staged, 70 packages staged, 100 done\n"
        "    R: 0 ready\n");
    printf("\n  The updater ended: %s, after %.2f s.\n", EndOf(run).c_str(), run.wallSeconds);
    return run;
}

std::string FinalRecord()
{
    qvxtest::ProgressRecord r;
    if (!qvxtest::ParseProgress(ApplianceTest::ReadFile(qvxtest::kProgressFile), &r)) {
        return "(none)";
    }
    return Format("%c:%d", r.stage, r.value);
}

bool StagesInOrder(const qvxtest::WatchedRun& run)
{
    const std::string order = "APCR";
    size_t at = 0;
    for (const qvxtest::ProgressRecord& r : run.progress) {
        size_t s = order.find(r.stage);
        if (s == std::string::npos || s < at || r.value > 100) {
            return false;
        }
        at = s;
    }
    return !run.progress.empty();
}

void PrepareAppliance()
{
    ApplianceTest::ResetAppliance();
    if (!qvxtest::PrepareSystemDisk()) {
        exit(1);
    }
}

qvxtest::PackageSpec BuildPackage()
{
    qvxtest::PackageSpec spec = qvxtest::PackageFor(ApplianceTest::Profile());
    spec.updaterProgram = QVX_UPDATER_PATH;
    if (!qvxtest::BuildPackage(kUpdateDir, spec)) {
        fprintf(stderr, "demo: the package could not be built\n");
        exit(1);
    }
    return spec;
}

bool RunOne()
{
    Heading("Run 1: an update");
    qvxtest::PackageSpec spec = BuildPackage();
    PrintPackage(spec, qvxtest::InstalledVersion(ApplianceTest::Profile()));
    std::vector<FisEntry> before = FlashChip::Fis();

    qvxtest::WatchedRun run = RunUpdater();
    PrintLog();
    std::vector<FisEntry> after = FlashChip::Fis();
    PrintFisTable(before, after);

    Section("Staged on the data volume for the next boot:");
    for (const char* name :
         {"TenvUpgrade.tar", "TenvUpgrade.tar.gz", "TenvUpgradePackages", "TenvUpgradeIndexdb.tgz"}) {
        std::string path = std::string("/volume1/") + name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            printf("    %-32s %s\n", path.c_str(),
                   S_ISDIR(st.st_mode) ? "(folder)" : Format("%ld bytes", long(st.st_size)).c_str());
        }
    }
    Section("On the system partition /dev/sda1 in /.tenv/patch, for a later migration:");
    std::vector<std::string> patchFiles = qvxtest::SystemPartitionListing("/.tenv/patch");
    for (const std::string& line : patchFiles) {
        printf("    %s\n", line.c_str());
    }

    Section("Checks:");
    Verdict v;
    v.Check(run.exitCode == 0, "the updater exited with status 0");
    v.Check(FinalRecord() == "R:0", "the progress file ends with R:0 (ready, no error): " + FinalRecord());
    v.Check(StagesInOrder(run), "progress went through the stages in order, never above 100");
    v.Check(ApplianceTest::ReadFile(kUpdateLog).find(kCongratulation) != std::string::npos,
            std::string("the update log says \"") + kCongratulation + "\"");
    std::string flash = FlashChip::Image();
    bool images = true;
    for (const qvxtest::PackageImage& image : spec.images) {
        const FisEntry* e = EntryOf(after, kPartOfFile.at(image.name));
        images = images && e != nullptr && e->dataLength == image.data.size() &&
                 flash.compare(e->base, image.data.size(), image.data) == 0;
    }
    v.Check(images, "every image lies in the flash where its FIS entry says, with its length");
    v.Check(patchFiles.size() == 4, "the kernel, ramdisk, updater and version file are on the system partition");
    v.Check((ApplianceTest::PathExists("/volume1/TenvUpgrade.tar") ||
             ApplianceTest::PathExists("/volume1/TenvUpgrade.tar.gz")) &&
                ApplianceTest::PathExists("/volume1/TenvUpgradePackages") &&
                ApplianceTest::PathExists("/volume1/TenvUpgradeIndexdb.tgz"),
            "the root archive, packages and index database are staged on /volume1");
    v.Check(!ApplianceTest::PathExists(std::string(kUpdateDir) + "/b@ckup"),
            "the partition backups were removed at the end");
    return v.Passed(run);
}

struct PartitionSum {
    std::string device;
    std::string name;
    uint32_t size = 0;
    uint32_t crc = 0;
};

// The POSIX cksum CRC of each partition, over the whole partition.
std::vector<PartitionSum> PartitionSums(const std::vector<FisEntry>& fis, const std::string& flash)
{
    std::vector<PartitionSum> sums;
    for (size_t i = 0; i < fis.size(); ++i) {
        const FisEntry& e = fis[i];
        sums.push_back({"/dev/mtd" + std::to_string(i), e.name, e.size,
                        qvxtest::PosixCksum(std::string_view(flash).substr(e.base, e.size))});
    }
    return sums;
}

void PrintTraffic(const std::vector<FisEntry>& fis)
{
    Section("What the flash went through, from the kernel double's record of every");
    printf(
        "  request, read and write: erases, unlocks, passes (sweeps from the\n"
        "  partition's first byte) x KiB read and written, failed calls:\n");
    printf("    %-10s %-15s %6s %6s %13s %13s %7s\n", "device", "name", "erase", "unlock", "read", "written", "failed");
    std::map<std::string, qvxtest::MtdTraffic> traffic = qvxtest::FlashTraffic(qvxtest::KDouble::Records());
    for (size_t i = 0; i < fis.size(); ++i) {
        std::string dev = "/dev/mtd" + std::to_string(i);
        const qvxtest::MtdTraffic& t = traffic[dev];
        printf("    %-10s %-15s %6d %6d %3ld x %5ld %3ld x %5ld %7d\n", dev.c_str(), fis[i].name.c_str(), t.erases,
               t.unlocks, t.readPasses, t.readBytes / 1024, t.writePasses, t.writeBytes / 1024, t.failedCalls);
    }
}

bool RunTwo()
{
    Heading("Run 2: the same update, with the flash failing writes");
    PrepareAppliance();
    qvxtest::PackageSpec spec = BuildPackage();
    std::vector<FisEntry> before = FlashChip::Fis();
    std::string device = DeviceOf(before, kFaultyPart);
    size_t chunks = (spec.Image("rd.bin")->data.size() + kWriteChunk - 1) / kWriteChunk;
    size_t failAt = chunks / 2;
    printf(
        "\n  The appliance is put back as it was before run 1, and the package built\n"
        "  again. The kernel double (the sim's stand-in for the appliance's kernel)\n"
        "  is told to fail with EIO the write() calls number %zu, %zu and %zu on\n"
        "  %s, partition \"%s\". The updater writes the ramdisk image rd.bin\n"
        "  (%zu bytes) there in %zu chunks of %zu bytes, so each of its three\n"
        "  attempts at that partition fails halfway through the image.\n",
        failAt, 2 * failAt, 3 * failAt, device.c_str(), kFaultyPart, spec.Image("rd.bin")->data.size(), chunks,
        kWriteChunk);
    qvxtest::KDouble::Clear();
    for (size_t n = 1; n <= 3; ++n) {
        std::string rule = Format("fail call=write path=%s at=%zu errno=EIO", device.c_str(), n * failAt);
        qvxtest::KDouble::AddRule(rule);
        printf("    %s\n", rule.c_str());
    }
    std::string flashBefore = FlashChip::Image();
    std::vector<PartitionSum> sumsBefore = PartitionSums(before, flashBefore);

    qvxtest::WatchedRun run = RunUpdater();
    printf(
        "\n  In the P line above, one stretch of values comes three times: each\n"
        "  attempt at rd.gz gets halfway, and the next one starts its progress\n"
        "  again where that partition began. After the third failure the updater\n"
        "  gives up and rolls back: every partition it meant to write (also those\n"
        "  it had not reached yet) is erased and copied back from the raw backup\n"
        "  it took into %s/b@ckup before writing, and its FIS entry\n"
        "  is put back.\n",
        kUpdateDir);

    std::vector<std::string> syslog = UpdaterSyslog();
    Section("What the updater logged while writing the images and rolling back");
    printf(
        "  (its syslog lines from the first erase on; the paths in its commands are\n"
        "  escaped for the shell, a backslash before every character):\n");
    bool from = false;
    for (const std::string& line : syslog) {
        from = from || line.find("Try to Erase") != std::string::npos;
        if (from && line.find("PATCHINFO") == std::string::npos) {
            printf("    %s\n", line.c_str());
        }
    }
    PrintLog();

    std::string flashAfter = FlashChip::Image();
    std::vector<FisEntry> after = FlashChip::Fis();
    PrintTraffic(before);
    PrintFisTable(before, after);

    std::vector<PartitionSum> sumsAfter = PartitionSums(before, flashAfter);
    Section("Each partition before and after the run (cksum CRC over the whole partition):");
    printf("    %-10s %-15s %9s %12s %12s\n", "device", "name", "bytes", "before", "after");
    bool sumsSame = sumsBefore.size() == sumsAfter.size();
    for (size_t i = 0; i < sumsBefore.size() && i < sumsAfter.size(); ++i) {
        bool same = sumsBefore[i].crc == sumsAfter[i].crc;
        sumsSame = sumsSame && same;
        printf("    %-10s %-15s %9u %12u %12u  %s\n", sumsBefore[i].device.c_str(), sumsBefore[i].name.c_str(),
               sumsBefore[i].size, sumsBefore[i].crc, sumsAfter[i].crc, same ? "same" : "CHANGED");
    }
    size_t differ = 0;
    size_t first = std::string::npos;
    for (size_t i = 0; i < flashBefore.size() && i < flashAfter.size(); ++i) {
        if (flashBefore[i] != flashAfter[i]) {
            differ++;
            first = std::min(first, i);
        }
    }
    bool identical = flashBefore.size() == flashAfter.size() && differ == 0;
    if (identical) {
        printf("    whole flash, %zu bytes: identical byte for byte\n", flashAfter.size());
    } else {
        printf("    whole flash: %zu bytes differ, the first at 0x%zX\n", differ, first);
    }

    Section("Checks:");
    Verdict v;
    v.Check(run.exitCode == 20, "the updater exited with status 20 (writing the flash images failed)");
    v.Check(FinalRecord() == "P:-20", "the progress file ends with P:-20 (stage patch, error 20): " + FinalRecord());
    int attempts = CountContaining(syslog, "Try to Write MTD Partition(" + device + ")");
    v.Check(attempts == 3,
            Format("three attempts at %s, each an erase and a failed write (%d seen)", kFaultyPart, attempts));
    v.Check(Contains(syslog, "fail to patch new binaries!!"), "the updater gave up on the images");
    // The rollback's lines come after the give-up line; every partition the
    // updater wrote to must be erased and copied back there.
    std::vector<std::string> rollback;
    for (const std::string& line : syslog) {
        if (!rollback.empty() || line.find("fail to patch new binaries!!") != std::string::npos) {
            rollback.push_back(line);
        }
    }
    bool restored = true;
    for (const qvxtest::PackageImage& image : spec.images) {
        const std::string& part = kPartOfFile.at(image.name);
        bool written = Contains(syslog, "Finish updating [" + part + "]") || part == kFaultyPart;
        restored =
            restored && (!written || Contains(rollback, "TENVMTDErasePartition(" + DeviceOf(before, part) + ")"));
    }
    v.Check(restored && !Contains(syslog, "UPDTRollBack() fail"),
            "every partition it had written was restored from its backup");
    v.Check(sumsSame, "every partition has the checksum it had before the run");
    v.Check(identical, "the whole flash is byte for byte what it was before the run");
    v.Check(ApplianceTest::ReadFile(kUpdateLog).find("Failed to accomplish the update! (errno = 20)") !=
                    std::string::npos &&
                ApplianceTest::ReadFile(kUpdateLog).find(kCongratulation) == std::string::npos,
            "the update log says the update failed with error 20");
    v.Check(!ApplianceTest::PathExists("/volume1/TenvUpgrade.tar") &&
                !ApplianceTest::PathExists("/volume1/TenvUpgrade.tar.gz") &&
                !ApplianceTest::PathExists("/volume1/TenvUpgradePackages"),
            "nothing was staged for the next boot");
    return v.Passed(run);
}

}  // namespace

int main()
{
    ApplianceTest::RequireAppliance();
    std::string profile = ApplianceTest::Profile();
    if (profile != "flash8" && profile != "flash6") {
        fprintf(stderr, "demo: needs an appliance with on-board flash (sim/appliance --profile flash8)\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf(
        "QVX updater demo\n\n"
        "`updater` is the system updater of QVX appliances: it checks an update\n"
        "package against the installed system, writes the kernel, ramdisk,\n"
        "bootloader and vendor images into the on-board flash (backup first, three\n"
        "attempts per image, rollback on failure), stages the new root file system\n"
        "for the next boot, and reports through a progress file, an update log and\n"
        "its exit status. Here it runs on a simulated appliance (sim/appliance,\n"
        "profile %s): a NOR flash cut into MTD partitions /dev/mtd0.. listed in a\n"
        "RedBoot FIS directory, and a data volume /volume1 that holds the package.\n",
        profile.c_str());
    PrepareAppliance();
    bool one = RunOne();
    bool two = RunTwo();

    Heading("Summary");
    printf("  Run 1, the update:                        %s\n", one ? "ended as described" : "DID NOT end as described");
    printf("  Run 2, write failure, attempts, rollback: %s\n", two ? "ended as described" : "DID NOT end as described");
    return one && two ? 0 : 1;
}
