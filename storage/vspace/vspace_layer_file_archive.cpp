#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "core/err.h"
#include "qvx/replace_file.h"
#include "root_file.h"
#include "storage/vspace_layer.h"

int TENVVSpaceLayerFileArchive(void)
{
    // An appliance whose space map was never dumped has no /etc/space yet;
    // without it the first layer recorded would be reported as failed
    // although its line is written.
    if (mkdir("/etc/space", 0700) != 0 && errno != EEXIST) {
        TLIBC_LOG_ERR("failed to mkdir /etc/space, errno=%m");
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    // The copy is made after the lock is released, so two writers may
    // archive at once: each writes a private file and renames it into
    // place, and the archive is always one whole version of the status file
    // (a copy onto the archive itself could fail, or mix two versions).
    int r = qvx::ReplaceFile(kVSpaceLayerArchiveFile, [](qvx::FileSink& out) {
        qvx::File in = storage_file::OpenForReading(kVSpaceLayerStatusFile);
        if (!in) {
            return TLIBC_ERR_SET(TLIBC_ERR_CHILD), false;
        }
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, in.get())) > 0) {
            out.Write({buf, n});
        }
        return ferror(in.get()) == 0 ? true : (TLIBC_ERR_SET(TLIBC_ERR_CHILD), false);
    });
    if (r != 0) {
        TLIBC_LOG_ERR("failed to copy %s to %s [0x%04X %s:%d]", kVSpaceLayerStatusFile, kVSpaceLayerArchiveFile,
                      TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine());
        return -1;
    }
    return 0;
}
