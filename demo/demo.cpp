// `make demo`: three runs of the real updater on a simulated appliance, told
// so that a newcomer sees what the updater does and how it reports it.
//
// Runs inside sim/appliance (flash profiles). Run 1 applies a release
// package; run 2 applies it again to the appliance as it was before run 1,
// with the flash failing writes on one partition, and shows the three
// attempts, the rollback and the flash restored; run 3 applies it to an
// appliance holding an old build's settings and boots it twice, showing what
// the configuration migration made of them. Exits 1 when a run did not end
// as described.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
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
#include "old_system.h"
#include "package.h"
#include "system_disk.h"
#include "updater/config.h"
#include "watched_run.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::FisEntry;
using qvxtest::FlashChip;

// The package is built into this folder and its updater is started from it; run 1 also checks that
// the backup folder under it is gone afterwards.
constexpr const char* kUpdateDir = "/volume1/upd@te";
// Read whole by PrintLog and by the checks of every run.
constexpr const char* kUpdateLog = "/var/log/tenvupdate.log";
// Its presence in the update log marks success in run 1; run 2 requires it to be absent.
constexpr const char* kCongratulation = "Congratulation!! The update has been completed!!";
// The partition whose writes fail in run 2, and the chunk the updater
// writes with.
constexpr const char* kFaultyPart = "rd.gz";
// RunTwo divides the ramdisk image's size by this, rounding up, to number the write calls; if the
// updater wrote in other chunks, the failing calls would land elsewhere than halfway.
constexpr size_t kWriteChunk = 16384;

// Image file -> partition, as the updater's flash image table pairs them.
const std::map<std::string, std::string> kPartOfFile = {
    {"RedBoot.msys", "RedBoot"},  {"zImage", "zImage"}, {"rd.bin", "rd.gz"},
    {"AllLib.tgz", "AllLib.tgz"}, {"vendor", "vendor"}, {"tenvcfg", "tenvcfg"},
};

// Turns a progress stage letter into its word; any other letter gives "?", so a record with an
// unexpected stage is still printed.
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

// printf-style formatting into a string, cut to 511 characters because vsnprintf never writes past
// the 512-byte buffer.
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Pads the heading with '=' to 78 columns; a title longer than 74 characters is cut at column 78
// instead.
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
    // Splits on newlines and prints each piece indented: "a\n\nb\n" prints "a", an empty indented
    // line and "b", with no extra line for the final newline.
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
    // Every check prints its line and the run goes on, so one failure does not hide the checks
    // after it.
    void Check(bool ok, const std::string& what)
    {
        printf("    [%s] %s\n", ok ? " ok " : "FAIL", what.c_str());
        failed_ += ok ? 0 : 1;
    }
    // On a failure, also what the run printed (the updater prints nothing
    // itself; the programs it runs do, to its standard error).
    bool Passed(const qvxtest::WatchedRun& run) const
    {
        // The output is dumped only when a check failed and the run printed something.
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
    // A record of a new stage starts a line with the seconds, the letter and the stage's name; a
    // record of the same stage appends its value, wrapping when the line would pass 78 columns.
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
        // Flushed because the line is still open and main makes stdout line-buffered; without it
        // the values would only show once the stage ended.
        fflush(stdout);
    }
    // Closes the open line, if any, once the updater has ended.
    void End()
    {
        if (column_ > 0) {
            printf("\n");
        }
    }

private:
    // No stage letter is 0, so the first record always starts a line.
    char stage_ = 0;
    // The width of the open line; 0 also means no line has been started yet.
    int column_ = 0;
};

// The updater's lines in syslog from byte offset `from` on, without the
// syslog header and the source position that every line begins with.
std::vector<std::string> UpdaterSyslog(size_t from = 0)
{
    std::vector<std::string> lines;
    std::string text = ApplianceTest::SyslogText();
    // An offset past the end gives no lines instead of failing.
    size_t pos = std::min(from, text.size());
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
        // 10 is the length of " updater: ", so the message starts right after it.
        line = line.substr(at + 10);
        // "file.cpp:123 " in front of the message.
        size_t colon = line.find(".cpp:");
        size_t blank = line.find(' ');
        // "main.cpp:42 Try to Erase" becomes "Try to Erase", while a message such as "Try to Erase
        // x.cpp:1" keeps its text, because its first blank comes before the ".cpp:".
        if (colon != std::string::npos && blank != std::string::npos && colon < blank) {
            line = line.substr(blank + 1);
        }
        lines.push_back(line);
    }
    return lines;
}

// Substring search over lines, not an equality test.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Counts matching lines, so a line holding the text twice counts once.
int CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& l : lines) {
        n += l.find(text) != std::string::npos;
    }
    return n;
}

// The device number is the entry's index in the FIS directory; "" when no entry has that name.
std::string DeviceOf(const std::vector<FisEntry>& fis, const std::string& part)
{
    for (size_t i = 0; i < fis.size(); ++i) {
        if (fis[i].name == part) {
            return "/dev/mtd" + std::to_string(i);
        }
    }
    return "";
}

// Points into fis, so the result is valid only while that vector lives and is not changed.
const FisEntry* EntryOf(const std::vector<FisEntry>& fis, const std::string& part)
{
    for (const FisEntry& e : fis) {
        if (e.name == part) {
            return &e;
        }
    }
    return nullptr;
}

// Rows pair entries by their index, not by name; a row that exists on one side only is marked
// changed, and its missing side is 26 blanks, the width of three 8-digit fields and two blanks.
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
        // The name comes from the after entry, or from the before entry when the run removed it.
        printf("  %c %-16s  %s      %s\n", changed ? '*' : ' ', (a ? a : b)->name.c_str(), cols(b).c_str(),
               cols(a).c_str());
    }
}

// kPartOfFile.at throws for an image name that is not in the table, so every image of the spec
// must have a partition there.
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
        // -1 when the file is not in the package folder, so a missing file shows as -1 bytes.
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
    // Trailing newlines are trimmed first; a log made only of newlines gives npos + 1 = 0 and
    // prints nothing.
    Indented(log.empty() ? "(empty)" : log.substr(0, log.find_last_not_of('\n') + 1));
}

// A negative status means the program never ran; otherwise a signal, when there is one, is
// reported instead of the exit code.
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
    // Passed by reference so that every record goes to this printer and End sees the column it
    // left.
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

// Reads the progress file as it stands after the run, formatted as stage and value, e.g. "P:-20";
// "(none)" when it cannot be parsed.
std::string FinalRecord()
{
    qvxtest::ProgressRecord r;
    if (!qvxtest::ParseProgress(ApplianceTest::ReadFile(qvxtest::kProgressFile), &r)) {
        return "(none)";
    }
    return Format("%c:%d", r.stage, r.value);
}

// Stages may repeat but never go back in APCR order: A A P C R passes, A P A fails, as do a letter
// outside APCR, a value above 100 or no records at all. Negative failure values such as P:-20
// pass.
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

// Ends the whole demo with status 1 when the system disk cannot be prepared, since no run could go
// on.
void PrepareAppliance()
{
    ApplianceTest::ResetAppliance();
    if (!qvxtest::PrepareSystemDisk()) {
        exit(1);
    }
}

// The package is made for the appliance's profile but carries this build's updater, so the program
// under test is the one being built.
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

// The FIS directory is read before the run so the table can mark what the update changed.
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
    // Only the names that exist are listed; the checks below accept either the .tar or the .tar.gz
    // root archive.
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
    // For each image its FIS entry must exist, record the image's length, and the flash bytes from
    // the entry's base over that length must equal the image; && stops before a missing entry is
    // dereferenced.
    std::string flash = FlashChip::Image();
    bool images = true;
    for (const qvxtest::PackageImage& image : spec.images) {
        const FisEntry* e = EntryOf(after, kPartOfFile.at(image.name));
        images = images && e != nullptr && e->dataLength == image.data.size() &&
                 flash.compare(e->base, image.data.size(), image.data) == 0;
    }
    v.Check(images, "every image lies in the flash where its FIS entry says, with its length");
    // Counts the lines of the listing, which are expected to be exactly four.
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

// One partition's device name, FIS name, size in bytes and CRC over the whole size.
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

// The table goes by the device list of fis; traffic[dev] gives all-zero counts for a device with
// no records, and byte counts are shown in whole KiB.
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
    // Rounded up: a 100000-byte image takes (100000 + 16383) / 16384 = 7 chunks, so failAt is 3
    // and the rules fail write calls 3, 6 and 9.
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
    // The calls are numbered across the run on that device, so n * failAt fails the attempt n,
    // which begins after the failed call of the attempt before it, at its failAt-th write.
    for (size_t n = 1; n <= 3; ++n) {
        std::string rule = Format("fail call=write path=%s at=%zu errno=EIO", device.c_str(), n * failAt);
        qvxtest::KDouble::AddRule(rule);
        printf("    %s\n", rule.c_str());
    }
    // Taken after the rules are set and before the run, as the reference for the checksums and the
    // byte comparison.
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
    // Printing starts at the first erase line and runs to the end of the log, with the PATCHINFO
    // lines left out.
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

    // Both sums use the before directory, so each partition is summed over the same region before
    // and after, even where the run changed its FIS entry.
    std::vector<PartitionSum> sumsAfter = PartitionSums(before, flashAfter);
    Section("Each partition before and after the run (cksum CRC over the whole partition):");
    printf("    %-10s %-15s %9s %12s %12s\n", "device", "name", "bytes", "before", "after");
    bool sumsSame = sumsBefore.size() == sumsAfter.size();
    // Rows compare by index; lists of different lengths already leave sumsSame false.
    for (size_t i = 0; i < sumsBefore.size() && i < sumsAfter.size(); ++i) {
        bool same = sumsBefore[i].crc == sumsAfter[i].crc;
        sumsSame = sumsSame && same;
        printf("    %-10s %-15s %9u %12u %12u  %s\n", sumsBefore[i].device.c_str(), sumsBefore[i].name.c_str(),
               sumsBefore[i].size, sumsBefore[i].crc, sumsAfter[i].crc, same ? "same" : "CHANGED");
    }
    size_t differ = 0;
    // Stays npos when no byte differs; std::min keeps the earliest offset seen.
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
    // 20 is the status the updater gives when writing the flash images failed.
    v.Check(run.exitCode == 20, "the updater exited with status 20 (writing the flash images failed)");
    v.Check(FinalRecord() == "P:-20", "the progress file ends with P:-20 (stage patch, error 20): " + FinalRecord());
    // Counts the lines that name the faulty device in a write attempt; three are expected.
    int attempts = CountContaining(syslog, "Try to Write MTD Partition(" + device + ")");
    v.Check(attempts == 3,
            Format("three attempts at %s, each an erase and a failed write (%d seen)", kFaultyPart, attempts));
    v.Check(Contains(syslog, "fail to patch new binaries!!"), "the updater gave up on the images");
    // The rollback's lines come after the give-up line; every partition the
    // updater wrote to must be erased and copied back there.
    std::vector<std::string> rollback;
    // Collects the give-up line and every line after it; once the vector is not empty, each later
    // line is kept.
    for (const std::string& line : syslog) {
        if (!rollback.empty() || line.find("fail to patch new binaries!!") != std::string::npos) {
            rollback.push_back(line);
        }
    }
    bool restored = true;
    for (const qvxtest::PackageImage& image : spec.images) {
        const std::string& part = kPartOfFile.at(image.name);
        // A partition counts as written if it finished or if it is the faulty one, which was half
        // written; each such partition must be erased again after the give-up line, while one the
        // updater never reached is not required.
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

// ---- Run 3: an old build's settings through the configuration migration ----

struct StepName {
    int (*step)(void);
    const char* name;
};
#define QVX_STEP(f)                                                                                                    \
    {                                                                                                                  \
        f, #f                                                                                                          \
    }
// Built with the stringizing macro so that each name is the function's own spelling; a step
// missing here prints as "(unnamed step)".
const StepName kStepNames[] = {
    QVX_STEP(UpdateUnlinkManUtil),
    QVX_STEP(UpdateUnlinkOldPHPConf),
    QVX_STEP(UpdateCrondConf),
    QVX_STEP(UpdateTimeZone),
    QVX_STEP(UpdateServerCaCert),
    QVX_STEP(UpdateBkpConf),
    QVX_STEP(UpdateApacheAltPortConf),
    QVX_STEP(UpdateEventPassToCrypted),
    QVX_STEP(UpdateSmbPasswd),
    QVX_STEP(UpdateRemovePackageRcScripts),
    QVX_STEP(UpdateEventPassCrypted),
    QVX_STEP(UpdateSmsPasswd),
    QVX_STEP(UpdateNtpToNtpd),
    QVX_STEP(UpdateSnmpdConf),
    QVX_STEP(UpdateRecycleBinConf),
    QVX_STEP(UpdateBackupMailConf),
    QVX_STEP(UpdateNtpdToNtpClient),
    QVX_STEP(UpdateDomainDns),
    QVX_STEP(UpdateDDNSConf),
    QVX_STEP(UpdateNtpConf),
    QVX_STEP(UpdateSmartTaskToScheduler),
    QVX_STEP(UpdateGuestNetConf),
    QVX_STEP(UpdateNsswitchConf),
    QVX_STEP(UpdatePoweroffTask),
    QVX_STEP(UpdateTftpServiceConf),
    QVX_STEP(UpdateRemoveSmbMaxProtocol),
    QVX_STEP(UpdateBackupSchedToTask),
    QVX_STEP(UpdateBackupSchedCommand),
    QVX_STEP(MigrateSetConfigureToNo),
    QVX_STEP(MigrateNop),
    QVX_STEP(MigrateCheckInfoMaxLanPort),
    QVX_STEP(MigrateCheckDomainConf),
    QVX_STEP(MigrateCheckPciWifi),
    QVX_STEP(MigrateCheckSataDeepSleep),
    QVX_STEP(MigrateRemoveSmbMaxProtocol),
};
#undef QVX_STEP

// Looks the row's function pointer up in kStepNames.
const char* NameOf(const ConfigUpgradeStep& row)
{
    for (const StepName& s : kStepNames) {
        if (s.step == row.step) {
            return s.name;
        }
    }
    return "(unnamed step)";
}

// The event names the demo passes to the updater, mapped to their codes; at throws for any other
// name.
uint32_t EventCode(const std::string& event)
{
    static const std::map<std::string, uint32_t> kCodes = {{"before_network_start", UPDT_EVENT_BEFORE_NETWORK_START},
                                                           {"before_space_assemble", UPDT_EVENT_BEFORE_SPACE_ASSEMBLE},
                                                           {"before_scemd_start", UPDT_EVENT_BEFORE_SCEMD_START},
                                                           {"before_service_start", UPDT_EVENT_BEFORE_SERVICE_START},
                                                           {"all", UPDT_EVENT_ALL}};
    return kCodes.at(event);
}

// The steps one migration run ran, read from its syslog lines: the
// dispatcher logs "update config for version: T" before each build-gated
// row it runs, in table order, so the lines pair off with the rows of the
// first table in turn; the rows without a threshold run at every event they
// belong to. A failed row is marked with a '!' ("failed to update config"
// names no row, so it is counted apart).
struct StepsRun {
    std::vector<std::string> names;
    int failures = 0;
    bool started = false;  // the dispatcher read the saved build
};

// Rows without a threshold count when they belong to the event, or always for "all". A gated row
// counts only when the next logged threshold equals its own, which then is used up, so logged 100
// and 200 against rows gated 100, 150 and 200 give the rows for 100 and 200. The gated rows are
// matched by threshold only, not by event, and next runs on from the first table into the second.
StepsRun StepsOf(const std::vector<std::string>& syslog, const std::string& event, bool bothTables)
{
    StepsRun run;
    std::vector<unsigned long> gated;
    for (const std::string& line : syslog) {
        unsigned long t = 0;
        if (sscanf(line.c_str(), "update config for version: %lu", &t) == 1) {
            gated.push_back(t);
        }
        // Failures are counted per log line, apart from the names.
        run.failures += line.find("failed to update config for version") != std::string::npos;
        run.started = run.started || line.find("Original version number before upgrade:") != std::string::npos;
    }
    // Without the line giving the saved build, no step is named.
    if (!run.started) {
        return run;
    }
    uint32_t code = EventCode(event);
    size_t next = 0;
    auto walk = [&](const ConfigUpgradeStep* table) {
        for (const ConfigUpgradeStep* row = table; row->step != nullptr; ++row) {
            bool matches = code == UPDT_EVENT_ALL || row->event == code;
            if (row->threshold == 0 ? matches : next < gated.size() && gated[next] == row->threshold) {
                next += row->threshold != 0;
                run.names.push_back(NameOf(*row));
            }
        }
    };
    walk(gConfigUpdateSteps);
    if (bothTables) {
        walk(gConfigMigrateSteps);
    }
    return run;
}

// Names wrapped under an indent, comma-separated.
void PrintWrapped(const std::vector<std::string>& names, const std::string& indent)
{
    std::string line = indent;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string word = names[i] + (i + 1 < names.size() ? "," : "");
        if (line.size() > indent.size() && line.size() + 1 + word.size() > 78) {
            printf("%s\n", line.c_str());
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
    }
    if (line.size() > indent.size()) {
        printf("%s\n", line.c_str());
    }
}

// Every file of the scenario, whole (kNoFile when missing).
using FileSnapshot = std::map<std::string, std::string>;

// A missing file is stored as kNoFile, so PrintChangedLines can tell a created or removed file
// from one that changed.
FileSnapshot SnapshotFiles()
{
    FileSnapshot files;
    for (const std::string& path : qvxtest::OldSystemFiles()) {
        files[path] = ApplianceTest::PathExists(path) ? ApplianceTest::ReadFile(path) : qvxtest::kNoFile;
    }
    return files;
}

// A final newline yields no empty last line, and "" yields no lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// A line as the demo may print it: tabs opened up, and the value of any key
// that holds a password (and the hashes of a Samba password entry) masked.
std::string Shown(const std::string& path, std::string line)
{
    for (size_t t = line.find('\t'); t != std::string::npos; t = line.find('\t', t)) {
        line.replace(t, 1, "  ");
    }
    if (path.find("smbpasswd") != std::string::npos) {
        // Everything after the second colon is masked: "user:1000:rest" shows as
        // "user:1000:********"; a line with fewer than two colons stays as it is.
        size_t second = line.find(':', line.find(':') + 1);
        return second == std::string::npos ? line : line.substr(0, second + 1) + "********";
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
        std::string key = line.substr(0, eq);
        for (char& c : key) {
            c = char(tolower(static_cast<unsigned char>(c)));
        }
        // A key that contains "pass" in any case is masked unless it ends with "_form", so
        // "EventPass=abc" shows "EventPass=********" while "pass_form=x" is shown.
        bool form = key.size() > 5 && key.compare(key.size() - 5, 5, "_form") == 0;
        if (key.find("pass") != std::string::npos && !form) {
            return line.substr(0, eq + 1) + "********";
        }
    }
    return line;
}

// The lines of `before` that are not in `after` ("-") and the other way
// round ("+"), in file order, from a longest common subsequence (the files
// are a few lines each).
void PrintChangedLines(const std::string& path, const std::string& before, const std::string& after)
{
    // A created file prints all its lines as "+"; a removed file prints only its header.
    if (before == qvxtest::kNoFile || after == qvxtest::kNoFile) {
        printf("    %s  (%s)\n", path.c_str(), before == qvxtest::kNoFile ? "created" : "removed");
        if (after == qvxtest::kNoFile) {
            return;
        }
    } else {
        printf("    %s\n", path.c_str());
    }
    std::vector<std::string> a = before == qvxtest::kNoFile ? std::vector<std::string>{} : LinesOf(before);
    std::vector<std::string> b = LinesOf(after);
    // Filled from the end: lcs[i][j] is the length of the longest common subsequence of a from i
    // and b from j.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;) {
        for (size_t j = b.size(); j-- > 0;) {
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    // A long new file (the scheduler's task store) is cut short.
    constexpr int kMaxLines = 12;
    int shown = 0;
    int more = 0;
    auto show = [&](char mark, const std::string& line) {
        // After 12 lines the rest are only counted and reported in one closing line.
        if (shown++ < kMaxLines) {
            printf("      %c %s\n", mark, Shown(path, line).c_str());
        } else {
            ++more;
        }
    };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
        } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
            show('-', a[i++]);
        } else {
            show('+', b[j++]);
        }
    }
    if (more > 0) {
        printf("        (%d more changed lines)\n", more);
    }
}

// Prints every file that differs between the two snapshots; the number of them.
int PrintChanges(const FileSnapshot& before, const FileSnapshot& after)
{
    int changed = 0;
    for (const std::string& path : qvxtest::OldSystemFiles()) {
        if (before.at(path) != after.at(path)) {
            PrintChangedLines(path, before.at(path), after.at(path));
            ++changed;
        }
    }
    if (changed == 0) {
        printf("    (no file changed)\n");
    }
    return changed;
}

// One boot event's name, the updater run for it, and the steps read from the syslog lines it
// added.
struct BootRun {
    std::string event;
    qvxtest::WatchedRun run;
    StepsRun steps;
};

// One boot: the updater once for each boot event, in the order the boot
// scripts raise them, with the version file saved before the update.
std::vector<BootRun> Boot(const std::string& which)
{
    Section("$ updater -c EVENT -p " + std::string(qvxtest::kSavedVersionFile) + "      (the " + which +
            " boot's scripts)");
    printf("    %-22s %6s %9s   %s\n", "event", "status", "wall ms", "steps run");
    std::vector<BootRun> runs;
    for (const std::string& event : qvxtest::kBootEvents) {
        // Measured before each event so StepsOf sees only the lines of that run.
        size_t from = ApplianceTest::SyslogText().size();
        BootRun b{event, qvxtest::RunWatched({QVX_UPDATER_PATH, "-c", event, "-p", qvxtest::kSavedVersionFile}), {}};
        // Both tables are walked, since boot events also run the rows of the second table.
        b.steps = StepsOf(UpdaterSyslog(from), event, true);
        printf("    %-22s %6s %9.1f   %zu%s\n", event.c_str(),
               b.run.signal != 0 ? Format("sig %d", b.run.signal).c_str() : std::to_string(b.run.exitCode).c_str(),
               b.run.wallSeconds * 1e3, b.steps.names.size(),
               b.steps.failures != 0 ? Format(" (%d failed)", b.steps.failures).c_str() : "");
        PrintWrapped(b.steps.names, "      ");
        runs.push_back(std::move(b));
    }
    // The whole boot's time is the sum of the events' wall times, with nothing counted between
    // them.
    double total = 0;
    for (const BootRun& b : runs) {
        total += b.run.wallSeconds;
    }
    printf("    %-22s %6s %9.1f\n", "(whole boot)", "", total * 1e3);
    return runs;
}

// What a snapshot of the scenario's settings must read: as `expected` says
// of each setting, or (kCheckedApart) as checked elsewhere. The labels of
// those that do not, with what they read.
std::vector<std::string> Mismatches(const qvxtest::SettingSnapshot& now, const std::vector<std::string>& expected)
{
    std::vector<std::string> wrong;
    std::vector<qvxtest::MigratedSetting> settings = qvxtest::MigratedSettings();
    for (size_t i = 0; i < settings.size(); ++i) {
        std::string label = qvxtest::SettingLabel(settings[i]);
        if (expected[i] != qvxtest::kCheckedApart && now.at(label) != expected[i]) {
            wrong.push_back(label + " reads \"" + now.at(label) + "\"");
        }
    }
    return wrong;
}

// Both stored passwords read back, deciphered, as the text the old system held.
bool PasswordsIntact(const qvxtest::SettingSnapshot& now)
{
    return qvxtest::DecryptStored(now.at(qvxtest::kEventPassFile + ":eventpasscrypted")) == qvxtest::kOldEventPass &&
           qvxtest::DecryptStored(now.at(qvxtest::kSmsFile + "[tenvsms]:passwd")) == qvxtest::kOldSmsPass;
}

bool RunThree()
{
    Heading("Run 3: an old build's settings, migrated by the update and the boots");
    PrepareAppliance();
    qvxtest::ApplianceVersion installed = qvxtest::InstalledVersion(ApplianceTest::Profile());
    // The installed VERSION is saved as the version file of the system before the update; without
    // the seed or that copy the run ends here as failed.
    if (!qvxtest::SeedOldSystem() ||
        !ApplianceTest::WriteFile(qvxtest::kSavedVersionFile, ApplianceTest::ReadFile("/etc.defaults/VERSION"))) {
        fprintf(stderr, "demo: the old settings could not be written\n");
        return false;
    }
    printf(
        "\n  The appliance is put back as it was, with the settings its installed\n"
        "  system, build %d (/etc.defaults/VERSION), wrote in its own forms; the\n"
        "  build is low enough for every build-gated migration step. Among them:\n"
        "  NTP switches under their old keys, a plain event password and a\n"
        "  scrambled SMS password, a DDNS provider without heartbeat, backup,\n"
        "  S.M.A.R.T., ntpdate and power-off schedules as crontab lines, smb.conf\n"
        "  files with the retired \"max protocol\", a domain on a model without\n"
        "  domain support, a time zone, and a local bridge on a Wi-Fi model (the\n"
        "  guest network is derived from it). The boot scripts keep the version\n"
        "  file of the system before the update (here %s) and pass it\n"
        "  with -p at every boot event.\n",
        installed.buildNumber, qvxtest::kSavedVersionFile);
    FileSnapshot seeded = SnapshotFiles();
    std::vector<qvxtest::MigratedSetting> settings = qvxtest::MigratedSettings();

    BuildPackage();
    // The syslog size before the update, so the update's own migration lines can be read apart
    // from the boots' lines.
    size_t from = ApplianceTest::SyslogText().size();
    qvxtest::WatchedRun update = RunUpdater();
    // Every boot run writes its own first record (A:0) over it.
    std::string updateRecord = FinalRecord();
    std::vector<std::string> updateSyslog = UpdaterSyslog(from);
    // "all" counts every threshold-0 row, and only the first table is walked.
    StepsRun updateSteps = StepsOf(updateSyslog, "all", false);
    Section(Format(
        "Migration \"all\" at the end of the update: %zu steps of the build-gated table%s:", updateSteps.names.size(),
        updateSteps.failures != 0 ? Format(", %d failed", updateSteps.failures).c_str() : ""));
    for (const std::string& line : updateSyslog) {
        if (line.find("Original version number before upgrade:") != std::string::npos) {
            printf("    syslog: %s\n", line.c_str());
        }
    }
    PrintWrapped(updateSteps.names, "    ");
    PrintLog();
    // The files and settings right after the update are the reference both for the first boot's
    // changes and for the checks.
    FileSnapshot updatedFiles = SnapshotFiles();
    qvxtest::SettingSnapshot updated = qvxtest::TakeSnapshot(settings);
    Section("What the update's migration changed (changed lines only; secrets masked):");
    PrintChanges(seeded, updatedFiles);

    Heading("Run 3, continued: the first boot after the update");
    printf(
        "\n  Each boot event runs the threshold-0 rows of the first table that belong\n"
        "  to it, its build-gated rows again (the saved build still says %d), and\n"
        "  the boot-event rows of the second table; a build-gated step finds its\n"
        "  work done and leaves the file as the update left it.\n",
        installed.buildNumber);
    std::vector<BootRun> first = Boot("first");
    FileSnapshot bootedFiles = SnapshotFiles();
    qvxtest::SettingSnapshot booted = qvxtest::TakeSnapshot(settings);
    Section("What the first boot changed (the boot-event rows' work):");
    PrintChanges(updatedFiles, bootedFiles);

    Heading("Run 3, continued: the second boot");
    std::vector<BootRun> second = Boot("second");
    FileSnapshot againFiles = SnapshotFiles();
    Section("What the second boot changed:");
    // The second boot is compared with the first, so any change it makes shows a step that is not
    // idempotent and fails the check below.
    int changedAgain = PrintChanges(bootedFiles, againFiles);

    Section("Checks:");
    Verdict v;
    v.Check(update.exitCode == 0 && updateRecord == "R:0",
            "the update exited with status 0 and ended with R:0: " + updateRecord);
    v.Check(updateSteps.started && updateSteps.failures == 0 &&
                Contains(updateSyslog,
                         Format("Original version number before upgrade: %d, event: all", installed.buildNumber)),
            Format("the update ran the migration \"all\" for build %d, every step succeeding", installed.buildNumber));
    bool allZero = true;
    bool allStarted = true;
    // Both boots' runs must exit 0, read the saved build and report no failed step.
    for (const std::vector<BootRun>* boot : {&first, &second}) {
        for (const BootRun& b : *boot) {
            allZero = allZero && b.run.exitCode == 0;
            allStarted = allStarted && b.steps.started && b.steps.failures == 0;
        }
    }
    v.Check(allZero, "every boot run (4 events, 2 boots) exited with status 0");
    v.Check(allStarted, "every boot run read the saved build and no step failed");
    std::vector<std::string> expectUpdate;
    std::vector<std::string> expectBoot;
    for (const qvxtest::MigratedSetting& s : settings) {
        expectUpdate.push_back(s.afterUpdate);
        std::string label = qvxtest::SettingLabel(s);
        // A setting without an afterBoot value must read after the first boot as the update left
        // it.
        expectBoot.push_back(s.afterBoot.value_or(updated.at(label)));
    }
    std::vector<std::string> wrongUpdate = Mismatches(updated, expectUpdate);
    std::vector<std::string> wrongBoot = Mismatches(booted, expectBoot);
    v.Check(
        wrongUpdate.empty() && updated.at("/etc/crontab") == qvxtest::MigratedCrontab(),
        Format("after the update, the %zu migrated settings and the crontab read as the new forms", settings.size()));
    v.Check(qvxtest::StoredTasks() == qvxtest::MigratedTasks(),
            "the disk test and the four backup schedules are scheduler tasks 1 to 5");
    v.Check(wrongBoot.empty(),
            "after the first boot, the boot-event rows' settings are aligned and the others "
            "read as the update left them");
    for (const std::string& w : wrongUpdate) {
        printf("           after the update: %s\n", w.c_str());
    }
    for (const std::string& w : wrongBoot) {
        printf("           after the first boot: %s\n", w.c_str());
    }
    // A third snapshot, after the second boot, is also deciphered.
    v.Check(PasswordsIntact(updated) && PasswordsIntact(booted) && PasswordsIntact(qvxtest::TakeSnapshot(settings)),
            Format("both stored passwords decipher to the old text, every character (%zu and %zu), after "
                   "the update and each boot",
                   qvxtest::kOldEventPass.size(), qvxtest::kOldSmsPass.size()));
    v.Check(changedAgain == 0, "the second boot changed no file");
    // On a failure only the update run's output is shown, not the boots'.
    return v.Passed(update);
}

}  // namespace

int main()
{
    ApplianceTest::RequireAppliance();
    std::string profile = ApplianceTest::Profile();
    // Any other profile ends with 2, apart from the status 1 of a run that did not end as
    // described.
    if (profile != "flash8" && profile != "flash6") {
        fprintf(stderr, "demo: needs an appliance with on-board flash (sim/appliance --profile flash8)\n");
        return 2;
    }
    // Line-buffered so each finished line appears at once even when stdout is a pipe.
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
    // Only run 1 relies on this reset; runs 2 and 3 reset the appliance themselves, so every run
    // takes place even after an earlier one failed.
    PrepareAppliance();
    bool one = RunOne();
    bool two = RunTwo();
    bool three = RunThree();

    Heading("Summary");
    printf("  Run 1, the update:                        %s\n", one ? "ended as described" : "DID NOT end as described");
    printf("  Run 2, write failure, attempts, rollback: %s\n", two ? "ended as described" : "DID NOT end as described");
    printf("  Run 3, old settings migrated, two boots:  %s\n",
           three ? "ended as described" : "DID NOT end as described");
    return one && two && three ? 0 : 1;
}
