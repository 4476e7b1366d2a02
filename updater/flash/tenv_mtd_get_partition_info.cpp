/*
 * Reads the FIS directory from the start of the device one record at a time. It counts records
 * until one whose first byte is 0xFF, which ends the directory. If pEntries is given, each record
 * before the marker is decoded into it.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "qvx/fis_entry.h"
#include "qvx/io.h"
#include "qvx/raii.h"
#include "updater/flash.h"

int TENVMTDGetPartitionInfo(const char* pszDevice, FIS_DIR_ENTRY* pEntries, int cbBuf, int* pcbUsed)
{
    // A null pEntries only counts: records are read but not decoded, and cbBuf is not checked
    // against them.
    if (pszDevice == nullptr || pcbUsed == nullptr || cbBuf < 0 || (pEntries != nullptr && cbBuf == 0)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    qvx::Fd fd(open(pszDevice, O_RDONLY));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    unsigned char raw[FIS_ENTRY_LEN];
    for (int n = 0;; ++n) {
        errno = 0;
        // A short read is an error, including reaching the end of the device before the 0xFF
        // marker. errno is cleared first, so a short read that sets no error logs 0.
        if (qvx::ReadFull(fd.get(), raw, sizeof(raw)) != FIS_ENTRY_LEN) {
            syslog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__, pszDevice, errno);
            return -1;
        }
        // *pcbUsed is the directory's size in bytes; for example, three records before the marker
        // give n = 3 and 3 * FIS_ENTRY_LEN bytes.
        if (raw[0] == 0xFF) {
            *pcbUsed = n * FIS_ENTRY_LEN;
            return n;
        }
        if (pEntries != nullptr) {
            // Record n needs room for n + 1 whole records, and the 64-bit product cannot overflow
            // int.
            if (int64_t(n + 1) * FIS_ENTRY_LEN > cbBuf) {
                syslog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
                return -1;
            }
            qvx::flash::FisEntryDecode(raw, &pEntries[n]);
        }
    }
}
