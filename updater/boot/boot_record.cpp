/*
 * Writes, reads and removes the ".in-progress" record in the boot backup folder. The record is a
 * "boot SEC NSEC" line followed by one line per covered row and one for the checksum list; a copy
 * line also carries the saved copy's size and CRC. BootRecordWrite builds the text from the
 * BootSavedGet states, marks the install in progress, and replaces the record inside the held
 * folder. BootRecordRead parses the record back, rechecks each copy against its sum, and restores
 * the saved states and covered rows. BootResumedSet and Resumed keep whether this run resumed an
 * earlier one and from when.
 */
#include "boot_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "boot_files.h"
#include "boot_saved.h"
#include "core/err.h"
#include "image/image_util.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/io.h"
#include "qvx/rewrite.h"
#include "updater/boot.h"

namespace {

constexpr char kRecordName[] = ".in-progress";

// Set only through BootResumedSet; Resumed hands out s_since only while s_resumed is true.
bool s_resumed = false;
struct timespec s_since {};

// These paths serve messages and the in-progress mark; reading and writing the files goes through
// the dir descriptor.
std::string BackupPath() { return std::string(gszVolume) + "/" + TENV_BOOT_BACKUP_DIR; }
std::string RecordPath() { return BackupPath() + "/" + kRecordName; }

// The file of a row (BOOT_SAVED_CKSUM_ROW: the checksum list).
const char* NameOf(int row) { return row == BOOT_SAVED_CKSUM_ROW ? TENV_BOOT_CKSUM_NAME : gPatchInfo[row].pszFileName; }

// The row of a file the record names; false for a name no row has.
bool RowOf(const std::string& name, int* row)
{
    // Checked first because the checksum list has no table row of its own.
    if (name == TENV_BOOT_CKSUM_NAME) {
        *row = BOOT_SAVED_CKSUM_ROW;
        return true;
    }
    // Bounded like the install loops, so a name beyond the first null part name is not found; with
    // duplicate names, the first row wins.
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        if (name == gPatchInfo[i].pszFileName) {
            *row = i;
            return true;
        }
    }
    return false;
}

// The copy of name in the backup folder open at dir, a regular file of
// root's alone: its "SIZE CRC" ("" when there is none).
std::string CopySum(int dir, const char* name, bool sync)
{
    qvx::Fd fd;
    // A copy that is not a regular file of root's alone yields "", which fails a write and
    // mismatches on a read.
    if (qvx::OpenRegularAt(dir, name, O_RDONLY, qvx::Trust::kRootOnly, &fd) != qvx::Opened::kOk) {
        return "";
    }
    // Line passes sync as true when writing the record; BootRecordRead passes false when checking
    // it.
    return qvx::image::SizeAndCrc(fd.get(), sync);
}

// One line of the record: "copy NAME SIZE CRC", "absent NAME", "none NAME".
bool Line(int dir, int row, std::string* text)
{
    const char* name = NameOf(row);
    // Any state outside these three falls through to false.
    switch (BootSavedGet(row)) {
    case BOOT_SAVED_COPY: {
        const std::string sum = CopySum(dir, name, true);
        if (sum.empty()) {
            TLIBC_LOG_ERR("fail to read back %s/%s, errno = %d", BackupPath().c_str(), name, errno);
            return false;
        }
        *text += std::string("copy ") + name + " " + sum + "\n";
        return true;
    }
    case BOOT_SAVED_ABSENT:
        *text += std::string("absent ") + name + "\n";
        return true;
    case BOOT_SAVED_NONE:
        *text += std::string("none ") + name + "\n";
        return true;
    }
    return false;
}

}  // namespace

bool BootRecordWrite(int dir, const bool (&covered)[UPDT_PATCH_MAX], const struct timespec& since)
{
    // For example, since {1700, 5} gives "boot 1700 5".
    std::string text = "boot " + std::to_string(since.tv_sec) + " " + std::to_string(since.tv_nsec) + "\n";
    // Bounded by UPDT_PATCH_MAX as well, so covered is never indexed past its end.
    for (int i = 0; i < gnPatchInfo && i < UPDT_PATCH_MAX; ++i) {
        if (covered[i] && !Line(dir, i, &text)) {
            return false;
        }
    }
    // Always written, covered or not, because BootRecordRead rejects a record without it.
    if (!Line(dir, BOOT_SAVED_CKSUM_ROW, &text)) {
        return false;
    }
    // Replaced whole: a run resumed twice rewrites it, and a cut then must
    // leave the earlier record, not none.
    if (qvx::image::InProgressMark(RecordPath()) != 0) {
        return false;
    }
    // Through the folder the run holds, never by the volume's path.
    const std::string whole = qvx::image::RecordText(text);
    qvx::conf::TempCopy tmp;
    // fchmod sets exactly 0600 whatever the umask left; the record replaces the old one only by
    // rename, after the data is synced.
    if (tmp.MakeIn(dir, kRecordName, 0600) != 0 || fchmod(tmp.fd(), 0600) != 0 ||
        !qvx::WriteAll(tmp.fd(), whole.data(), whole.size()) || fsync(tmp.fd()) != 0 ||
        renameat(tmp.dirFd(), tmp.name().c_str(), dir, kRecordName) != 0) {
        TLIBC_LOG_ERR("fail to write %s, errno = %d", RecordPath().c_str(), errno);
        return false;
    }
    // Reached only once renameat has succeeded.
    tmp.Forget();
    // Syncing the folder makes the rename itself durable.
    if (fsync(dir) != 0) {
        TLIBC_LOG_ERR("fail to sync %s, errno = %d", BackupPath().c_str(), errno);
        return false;
    }
    return true;
}

qvx::image::Record BootRecordRead(int dir, bool (&covered)[UPDT_PATCH_MAX], struct timespec* since)
{
    using qvx::image::Record;
    std::string body;
    // kNone and kBad go back to the caller unchanged.
    const Record found = qvx::image::ReadRecordText(dir, kRecordName, RecordPath(), &body, nullptr);
    if (found != Record::kFound) {
        return found;
    }
    auto damaged = [](const std::string& what) {
        TLIBC_LOG_ERR("%s does not hold what the record of the interrupted update says (%s)", BackupPath().c_str(),
                      what.c_str());
        return Record::kBad;
    };
    std::string_view rest(body);
    long long sec = 0;
    long nsec = 0;
    size_t nl = rest.find('\n');
    if (sscanf(std::string(rest.substr(0, nl)).c_str(), "boot %lld %ld", &sec, &nsec) != 2) {
        return damaged("no time");
    }
    rest.remove_prefix(nl + 1);
    // Rows the record does not list keep their reset state.
    BootSavedReset();
    bool cksum = false;
    while (!rest.empty()) {
        nl = rest.find('\n');
        const std::string line(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
        // The widths %7s and %63s fit these buffers. %n stores the offset after the name and the
        // spaces that follow, so for "copy K 10 F0" used is 7 and the tail is "10 F0".
        char state[8] = "";
        char name[64] = "";
        int used = 0;
        int row = 0;
        if (sscanf(line.c_str(), "%7s %63s %n", state, name, &used) != 2 || !RowOf(name, &row)) {
            return damaged(line);
        }
        if (strcmp(state, "copy") == 0) {
            // The copy on disk must still match the sum written for it.
            if (CopySum(dir, name, false) != line.substr(size_t(used))) {
                return damaged(name);
            }
            BootSavedSet(row, BOOT_SAVED_COPY);
        } else if (strcmp(state, "absent") == 0) {
            BootSavedSet(row, BOOT_SAVED_ABSENT);
        } else if (strcmp(state, "none") != 0) {
            return damaged(line);
        }
        // The checksum row has no slot in covered, so it is tracked apart.
        if (row == BOOT_SAVED_CKSUM_ROW) {
            cksum = true;
        } else {
            covered[row] = true;
        }
    }
    if (!cksum) {
        return damaged("no checksum list");
    }
    // since is written only after every line has passed.
    since->tv_sec = time_t(sec);
    since->tv_nsec = nsec;
    return Record::kFound;
}

void BootResumedSet(bool resumed, const struct timespec& since)
{
    s_resumed = resumed;
    s_since = since;
}

bool OtherInProgress() { return qvx::image::InProgressElsewhere(RecordPath()); }

namespace qvx::boot {

bool Resumed(struct timespec* since)
{
    if (s_resumed && since != nullptr) {
        *since = s_since;
    }
    return s_resumed;
}

int RecordRemove()
{
    qvx::Fd own;
    int dir = BootBackupDir();
    // This run holds no backup folder, so it falls back to the volume's folder.
    if (dir < 0) {
        // A run that took no backup (a group update) ends one an earlier
        // run left unfinished.
        if (qvx::updater::gVolumeFd >= 0) {
            own.reset(
                openat(qvx::updater::gVolumeFd, TENV_BOOT_BACKUP_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!own) {
            // With no folder on the volume there is no record to delete, only the mark to clear.
            qvx::image::InProgressUnmark(RecordPath());
            return 0;
        }
        dir = own.get();
    }
    // ENOENT counts as removed, so a second call also succeeds.
    if (unlinkat(dir, kRecordName, 0) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("fail to remove %s, errno = %d", RecordPath().c_str(), errno);
        return -1;
    }
    // The removal is made durable before the in-progress mark is cleared.
    if (fsync(dir) != 0) {
        TLIBC_LOG_ERR("fail to sync %s, errno = %d", BackupPath().c_str(), errno);
        return -1;
    }
    qvx::image::InProgressUnmark(RecordPath());
    return 0;
}

}  // namespace qvx::boot
