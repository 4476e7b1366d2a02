#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "core/err.h"
#include "core/lock.h"
#include "image_util.h"
#include "qvx/fis_entry.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/replace_file.h"
#include "qvx/raii.h"
#include "updater/image.h"
#include "updater/state.h"

namespace qvx::image {

bool gResuming = false;

namespace {

// "fis N", N lines of an entry's 256 bytes in hex, one "backup SIZE CRC"
// line per entry in the same order, then "end CRC" over everything before it.
constexpr char kRecordName[] = ".in-progress";
constexpr size_t kRecordMax = 65536;

// For messages: the folder and the record are reached through the update
// directory the run holds.
std::string BackupDir() { return std::string(gszUpdateDir) + "/" UPDT_BACKUP_DIR; }
std::string RecordPath() { return BackupDir() + "/" + kRecordName; }

constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[i] = c;
    }
    return t;
}();

// CRC-32 as zlib computes it, continued from crc (0 to start).
uint32_t Crc32(uint32_t crc, const unsigned char* p, size_t n)
{
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t Crc32(std::string_view s) { return Crc32(0, reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

// Size and CRC of a whole open backup file; with sync, its data is also made
// to survive a power cut (dd leaves it in the page cache). false with errno.
bool FileCrc(int fd, bool sync, uint64_t* size, uint32_t* crc)
{
    std::vector<unsigned char> buf(65536);
    *size = 0;
    *crc = 0;
    for (;;) {
        ssize_t n = pread(fd, buf.data(), buf.size(), off_t(*size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        *crc = Crc32(*crc, buf.data(), size_t(n));
        *size += uint64_t(n);
    }
    return !sync || fsync(fd) == 0;
}

}  // namespace

std::string SizeAndCrc(int fd, bool sync)
{
    uint64_t size = 0;
    uint32_t crc = 0;
    char text[64] = "";
    if (FileCrc(fd, sync, &size, &crc)) {
        snprintf(text, sizeof(text), "%" PRIu64 " %08" PRIx32, size, crc);
    }
    return text;
}

namespace {

// The backup of entry e in the backup folder open at dirFd, opened for
// reading: a regular file only, never through a link.
Fd OpenBackup(int dirFd, const FIS_DIR_ENTRY& e)
{
    Fd fd;
    struct stat st {};
    if (OpenRegularAt(dirFd, BackupName(FisName(e)).c_str(), O_RDONLY, Trust::kAny, &fd, &st) != Opened::kOk) {
        return Fd();
    }
    return fd;
}

bool SyncDir(int fd) { return fsync(fd) == 0; }

std::string Hex(const unsigned char* p, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 0xF];
    }
    return s;
}

bool Unhex(std::string_view s, unsigned char* out, size_t n)
{
    if (s.size() != 2 * n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (sscanf(std::string(s.substr(2 * i, 2)).c_str(), "%2x", &v) != 1) {
            return false;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// Takes the next line off text (without its newline); false at the end.
bool NextLine(std::string_view* text, std::string_view* line)
{
    size_t nl = text->find('\n');
    if (nl == std::string_view::npos) {
        return false;
    }
    *line = text->substr(0, nl);
    text->remove_prefix(nl + 1);
    return true;
}

// The recorded directory from the body of a record whose end line checked.
bool ParseBody(std::string_view body, std::vector<FIS_DIR_ENTRY>* fis, std::vector<std::string>* sums)
{
    std::string_view line;
    int count = 0;
    if (!NextLine(&body, &line) || sscanf(std::string(line).c_str(), "fis %d", &count) != 1 || count < 1 ||
        count > int(kRecordMax / FIS_ENTRY_LEN)) {
        return false;
    }
    fis->assign(size_t(count), FIS_DIR_ENTRY{});
    for (FIS_DIR_ENTRY& e : *fis) {
        unsigned char raw[FIS_ENTRY_LEN];
        if (!NextLine(&body, &line) || !Unhex(line, raw, sizeof(raw))) {
            return false;
        }
        qvx::flash::FisEntryDecode(raw, &e);
    }
    sums->clear();
    for (int i = 0; i < count; ++i) {
        if (!NextLine(&body, &line) || !line.starts_with("backup ")) {
            return false;
        }
        sums->emplace_back(line.substr(7));
    }
    return body.empty();
}

}  // namespace

std::string RecordText(const std::string& body)
{
    char end[32];
    snprintf(end, sizeof(end), "end %08" PRIx32 "\n", Crc32(body));
    return body + end;
}

Record ReadRecordText(int dirFd, const char* name, const std::string& path, std::string* body, struct timespec* written)
{
    // Only root's own record, of one link, vouches for the backups beside
    // it: another name of it, or one another could change, is none of the
    // run's.
    qvx::Fd fd;
    struct stat st {};
    const Opened opened = OpenRegularAt(dirFd, name, O_RDONLY, Trust::kRootOnly, &fd, &st);
    if (opened != Opened::kOk) {
        if (opened == Opened::kAbsent) {
            return Record::kNone;
        }
        TLIBC_LOG_ERR("fail to open %s, errno = %d: not taken", path.c_str(), errno);
        return Record::kBad;
    }
    if (written != nullptr) {
        *written = st.st_mtim;
    }
    std::string text(kRecordMax + 1, '\0');
    errno = 0;
    text.resize(qvx::ReadFull(fd.get(), text.data(), text.size()));
    if (errno != 0 || text.size() > kRecordMax) {
        TLIBC_LOG_ERR("fail to read %s, errno = %d", path.c_str(), errno);
        return Record::kBad;
    }
    // A record without its end line was cut short while it was written:
    // nothing it guards had been changed yet.
    size_t endAt = text.rfind("\nend ");
    uint32_t endCrc = 0;
    char nl = 0;
    if (endAt == std::string::npos || sscanf(text.c_str() + endAt + 1, "end %8" SCNx32 "%c", &endCrc, &nl) != 2 ||
        nl != '\n' || text.size() != endAt + 1 + 13) {
        TLIBC_LOG_ERR("ignoring the unfinished record %s", path.c_str());
        return Record::kNone;
    }
    body->assign(text, 0, endAt + 1);
    if (Crc32(*body) != endCrc) {
        TLIBC_LOG_ERR("the record %s is damaged", path.c_str());
        return Record::kBad;
    }
    return Record::kFound;
}

int RecordWrite(const FIS_DIR_ENTRY* pEntries, int nEntries)
{
    Fd dir = OpenBackupDir();
    if (!dir) {
        TLIBC_LOG_ERR("fail to open %s, errno = %d", BackupDir().c_str(), errno);
        return -1;
    }
    std::string text = "fis " + std::to_string(nEntries) + "\n";
    for (int i = 0; i < nEntries; ++i) {
        unsigned char raw[FIS_ENTRY_LEN];
        qvx::flash::FisEntryEncode(pEntries[i], raw);
        text += Hex(raw, sizeof(raw)) + "\n";
    }
    for (int i = 0; i < nEntries; ++i) {
        Fd backup = OpenBackup(dir.get(), pEntries[i]);
        const std::string sum = backup ? SizeAndCrc(backup.get(), true) : "";
        if (sum.empty()) {
            TLIBC_LOG_ERR("fail to read back %s/%s, errno = %d", BackupDir().c_str(),
                          BackupName(FisName(pEntries[i])).c_str(), errno);
            return -1;
        }
        text += "backup " + sum + "\n";
    }
    text = RecordText(text);
    if (InProgressMark(RecordPath()) != 0) {
        return -1;
    }

    qvx::Fd fd(openat(dir.get(), kRecordName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd || !qvx::WriteAll(fd.get(), text.data(), text.size()) || fsync(fd.get()) != 0 || fd.close() != 0 ||
        !SyncDir(dir.get()) || !SyncUpdateDir()) {
        TLIBC_LOG_ERR("fail to write %s, errno = %d", RecordPath().c_str(), errno);
        // Nothing is erased without a whole record: what stands of it reads
        // as none, and no other run need wait for it.
        InProgressUnmark(RecordPath());
        return -1;
    }
    return 0;
}

namespace {

// The record in the backup folder open at dirFd: the recorded directory and
// the "SIZE CRC" of each backup, in the same order.
Record ReadRecord(int dirFd, std::vector<FIS_DIR_ENTRY>* fis, std::vector<std::string>* sums,
                  struct timespec* written = nullptr)
{
    const std::string path = RecordPath();
    std::string body;
    const Record found = ReadRecordText(dirFd, kRecordName, path, &body, written);
    if (found != Record::kFound) {
        return found;
    }
    if (!ParseBody(body, fis, sums)) {
        TLIBC_LOG_ERR("the record %s is damaged", path.c_str());
        return Record::kBad;
    }
    return Record::kFound;
}

}  // namespace

Record RecordRead(std::vector<FIS_DIR_ENTRY>* fis, struct timespec* written)
{
    Fd dir = OpenBackupDir();
    std::vector<std::string> sums;
    Record found = Record::kNone;
    if (dir) {
        found = ReadRecord(dir.get(), fis, &sums, written);
    } else if (errno != ENOENT) {
        TLIBC_LOG_ERR("fail to open %s, errno = %d", BackupDir().c_str(), errno);
        return Record::kBad;
    }
    // None here, but the flash may hold what an update given another folder
    // left half written: a backup of it now would vouch for that.
    if (found == Record::kNone && InProgressElsewhere(RecordPath())) {
        return Record::kBad;
    }
    if (found != Record::kFound) {
        return found;
    }
    for (size_t i = 0; i < fis->size(); ++i) {
        Fd backup = OpenBackup(dir.get(), (*fis)[i]);
        if (!backup || sums[i] != SizeAndCrc(backup.get(), false)) {
            TLIBC_LOG_ERR("%s/%s does not hold what the record of the interrupted update says", BackupDir().c_str(),
                          BackupName(FisName((*fis)[i])).c_str());
            return Record::kBad;
        }
    }
    return Record::kFound;
}

Fd OpenRecordedBackup(const std::string& fisName)
{
    Fd dir = OpenBackupDir();
    std::vector<FIS_DIR_ENTRY> fis;
    std::vector<std::string> sums;
    if (!dir || ReadRecord(dir.get(), &fis, &sums) != Record::kFound) {
        TLIBC_LOG_ERR("no record of the backups in %s: %s is not taken", BackupDir().c_str(),
                      BackupName(fisName).c_str());
        return Fd();
    }
    for (size_t i = 0; i < fis.size(); ++i) {
        if (FisName(fis[i]) != fisName) {
            continue;
        }
        Fd backup = OpenBackup(dir.get(), fis[i]);
        if (backup && sums[i] == SizeAndCrc(backup.get(), false)) {
            return backup;
        }
        break;
    }
    TLIBC_LOG_ERR("%s/%s does not hold what the record says: not taken", BackupDir().c_str(),
                  BackupName(fisName).c_str());
    return Fd();
}

int RecordRemove()
{
    Fd dir = OpenBackupDir();
    if (!dir) {
        if (errno == ENOENT) {
            InProgressUnmark(RecordPath());
            return 0;
        }
        TLIBC_LOG_ERR("fail to open %s, errno = %d", BackupDir().c_str(), errno);
        return -1;
    }
    if (unlinkat(dir.get(), kRecordName, 0) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("fail to remove %s, errno = %d", RecordPath().c_str(), errno);
        return -1;
    }
    if (!SyncDir(dir.get())) {
        TLIBC_LOG_ERR("fail to sync %s, errno = %d", BackupDir().c_str(), errno);
        return -1;
    }
    InProgressUnmark(RecordPath());
    return 0;
}

namespace {

// The path the mark holds ("" when there is none, or it is no file of root's
// alone).
std::string MarkedRecord()
{
    Fd fd;
    if (OpenRegular(UPDT_IN_PROGRESS_MARK, O_RDONLY, Trust::kRootOnly, &fd) != Opened::kOk) {
        return "";
    }
    std::string text(4096, '\0');
    text.resize(ReadFull(fd.get(), text.data(), text.size()));
    return text;
}

}  // namespace

int InProgressMark(const std::string& record)
{
    // The lock's folder, root's alone (the run made it so before it took the
    // lock; a caller of the image routines alone makes it here).
    if (TLIBIFileLockCheckDir() != 0 || !RootOnlyPath("/tmp/lock") ||
        qvx::ReplaceFile(UPDT_IN_PROGRESS_MARK, record) != 0) {
        TLIBC_LOG_ERR("cannot mark %s as the update in progress at %s", record.c_str(), UPDT_IN_PROGRESS_MARK);
        return -1;
    }
    return 0;
}

void InProgressUnmark(const std::string& record)
{
    if (MarkedRecord() == record && unlink(UPDT_IN_PROGRESS_MARK) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("cannot remove %s [%m]", UPDT_IN_PROGRESS_MARK);
    }
}

bool InProgressElsewhere(const std::string& own)
{
    const std::string marked = MarkedRecord();
    struct stat st {};
    if (marked.empty() || marked == own || lstat(marked.c_str(), &st) != 0) {
        return false;
    }
    TLIBC_LOG_ERR("the update recorded in %s is unfinished: resume it from its own folder and volume", marked.c_str());
    return true;
}

}  // namespace qvx::image
