/*
 * Replaces files of the mounted boot partition whole, through qvx::ReplaceFile, with the bytes of
 * an open source descriptor. It also keeps the backup folder descriptor that TENVBootBackupImages
 * hands over, until the next hold replaces or clears it.
 */
#include "boot_files.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/err.h"
#include "qvx/replace_file.h"
#include "updater/boot.h"

static qvx::Fd s_backupDir;

int BootFileReplace(const char* name, int src)
{
    const std::string path = std::string(TENV_BOOT_MOUNT) + "/" + name;
    int rc = qvx::ReplaceFile(path.c_str(), [src](qvx::FileSink& out) {
        char buf[65536];
        // Reads by offset, so src's file position is neither needed nor moved. An interrupted read
        // is retried; any other read error sets TLIBC_ERR_READ and makes the replace fail.
        for (off_t at = 0;;) {
            ssize_t n = pread(src, buf, sizeof(buf), at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return TLIBC_ERR_SET(TLIBC_ERR_READ), false;
            }
            if (n == 0) {
                return true;
            }
            out.Write(std::string_view(buf, size_t(n)));
            at += n;
        }
    });
    if (rc != 0) {
        TLIBC_LOG_ERR("fail to write %s [0x%04X]", path.c_str(), TLIBCErrGet());
    }
    return rc;
}

int BootBackupDir(void) { return s_backupDir.get(); }

void BootBackupDirHold(qvx::Fd dir) { s_backupDir = std::move(dir); }
