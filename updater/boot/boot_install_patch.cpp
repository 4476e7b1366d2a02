#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include <strings.h>

#include <cstring>
#include <vector>

#include "boot_files.h"
#include "cksum/fields.h"
#include "core/err.h"
#include "image/image_util.h"
#include "qvx/io.h"
#include "qvx/line_reader.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "updater/boot.h"
#include "updater/state.h"

// The list of gathered lines starts empty, as a file of our own made
// afresh: nothing planted at the name (a link to a file elsewhere) is
// written through. Held open for writing when made.
static bool FreshChecksumList(bool create, qvx::Fd* list)
{
    if (unlink(TENV_BOOT_CKSUM_TMP) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("fail to remove %s [%m]", TENV_BOOT_CKSUM_TMP);
        return false;
    }
    if (!create) {
        return true;
    }
    list->reset(open(TENV_BOOT_CKSUM_TMP, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!*list || fchmod(list->get(), 0644) != 0) {
        TLIBC_LOG_ERR("fail to create %s [%m]", TENV_BOOT_CKSUM_TMP);
        return false;
    }
    return true;
}

// The package list's line of each file the install brings, in table order,
// written into list. A line is a file's when its name field, read as the
// verifier reads it, is the file's name (in any letter case); each file needs
// exactly one: a line for a file elsewhere, a line joined to another, or a
// second line for the same file is no line to vouch for it. 0 or -1 (logged).
static int GatherChecksumLines(int list)
{
    qvx::Fd fd;
    struct stat st {};
    qvx::File fp(qvx::image::OpenPackageFile(TENV_BOOT_CKSUM_NAME, &fd, &st) == qvx::Opened::kOk ? fdopen(fd.get(), "r")
                                                                                                 : nullptr);
    if (!fp) {
        TLIBC_LOG_ERR("Fail to get checksum. [%s]", TENV_BOOT_CKSUM_NAME);
        return -1;
    }
    fd.release();
    std::vector<std::string> lines(static_cast<size_t>(gnPatchInfo));
    std::vector<int> found(static_cast<size_t>(gnPatchInfo), 0);
    qvx::LineReader reader(fp.get());
    char* text = nullptr;
    while (reader.Next(&text)) {
        // The line as the verifier takes it: up to a NUL, and never a
        // comment or the trailer.
        const std::string_view line(text);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string_view name = cksum::SplitFileLine(line).name;
        for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
            const char* file = gPatchInfo[i].pszFileName;
            if (gPatchInfo[i].fneedupdate == 1 && name.size() == strlen(file) &&
                strncasecmp(name.data(), file, name.size()) == 0 && found[size_t(i)]++ == 0) {
                lines[size_t(i)] = std::string(line) + "\n";
            }
        }
    }
    if (ferror(fp.get())) {
        TLIBC_LOG_ERR("Fail to get checksum. [%s]", TENV_BOOT_CKSUM_NAME);
        return -1;
    }
    std::string gathered;
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        if (gPatchInfo[i].fneedupdate != 1) {
            continue;
        }
        if (found[size_t(i)] != 1) {
            TLIBC_LOG_ERR("Fail to get checksum. [%s: %d lines in %s]", gPatchInfo[i].pszFileName, found[size_t(i)],
                          TENV_BOOT_CKSUM_NAME);
            return -1;
        }
        gathered += lines[size_t(i)];
    }
    if (!qvx::WriteAll(list, gathered.data(), gathered.size())) {
        TLIBC_LOG_ERR("fail to write %s [%m]", TENV_BOOT_CKSUM_TMP);
        return -1;
    }
    return 0;
}

int TENVBootInstallPatch(int fSkipChecksum)
{
    qvx::Fd list;
    if (!FreshChecksumList(!fSkipChecksum, &list)) {
        return -1;
    }
    // Every file's line is known before the first file is copied.
    if (!fSkipChecksum && GatherChecksumLines(list.get()) != 0) {
        return -1;
    }
    for (int i = 0; i < gnPatchInfo && gPatchInfo[i].pszPartName != nullptr; ++i) {
        const UPDT_PATCH_ENTRY& row = gPatchInfo[i];
        if (row.fneedupdate != 1) {
            continue;
        }
        if (BootFileReplace(row.pszFileName, qvx::image::HeldImage(i)) != 0) {
            TLIBC_LOG_ERR("fail to install patch.");
            return -1;
        }
    }
    if (fSkipChecksum) {
        return 0;
    }
    // The list this run made, and only that.
    if (BootFileReplace(TENV_BOOT_CKSUM_NAME, list.get()) != 0) {
        TLIBC_LOG_ERR("Cmd [install %s as %s/%s] fail, ret = %d [%m]", TENV_BOOT_CKSUM_TMP, TENV_BOOT_MOUNT,
                      TENV_BOOT_CKSUM_NAME, -1);
        return -1;
    }
    return 0;
}
