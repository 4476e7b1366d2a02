/*
 * Defines the process-wide lock table, with one row per named lock file under the lock directory,
 * and a row release with the same steps as qvx::lock::Release.
 */
#include <sys/file.h>

#include "core/lock.h"
#include "lock/lock_table.h"

// Rows start unheld, with no file, no takes and no mode. The all-null row with bit 0 ends the
// table, and loops over it stop there, so a new row must go before it.
TLIB_FILE_LOCK g_fileLocks[] = {
    {nullptr, TLIBC_LOCK_DIR "/lock_tenvinfo", TLIBC_LOCK_TENVINFO, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_pw", TLIBC_LOCK_PW, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_gr", TLIBC_LOCK_GR, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_rc", TLIBC_LOCK_RC, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_host", TLIBC_LOCK_HOST, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_smb", TLIBC_LOCK_SMB, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_exports", TLIBC_LOCK_EXPORTS, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_nw", TLIBC_LOCK_NW, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_apple", TLIBC_LOCK_APPLE, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_snmp", TLIBC_LOCK_SNMP, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_win", TLIBC_LOCK_WIN, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_tapebkp", TLIBC_LOCK_TAPEBKP, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_connect", TLIBC_LOCK_CONNECT, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_usbidmap", TLIBC_LOCK_USBIDMAP, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_duseruid", TLIBC_LOCK_DUSERUID, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_dusergid", TLIBC_LOCK_DUSERGID, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_fstab", TLIBC_LOCK_FSTAB, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_hotswap", TLIBC_LOCK_HOTSWAP, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_space", TLIBC_LOCK_SPACE, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_ttys1", TLIBC_LOCK_TTYS1, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_srvmgr", TLIBC_LOCK_SRVMGR, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_tenvmount", TLIBC_LOCK_TENVMOUNT, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_lunbkptask", TLIBC_LOCK_LUNBKPTASK, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_lunbkp_env", TLIBC_LOCK_LUNBKP_ENV, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_pkg", TLIBC_LOCK_PKG, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_ftp_currlog", TLIBC_LOCK_FTP_CURRLOG, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_sshd_refernce", TLIBC_LOCK_SSHD_REFERNCE, 0, 0},
    {nullptr, TLIBC_LOCK_DIR "/lock_sftp_currlog", TLIBC_LOCK_SFTP_CURRLOG, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

int TLIBIFileLockRelease(TLIB_FILE_LOCK* row)
{
    // The flock is given up explicitly before the close; rc keeps its failure, and a failed fclose
    // below forces it to -1 as well.
    int rc = flock(fileno(row->fp), LOCK_UN);
    if (fclose(row->fp) != 0) {
        rc = -1;
    }
    // The row is cleared whatever the outcome, so fp never points at a closed stream and the row
    // reads as unheld.
    row->fp = nullptr;
    row->refcount = 0;
    row->mode = 0;
    return rc == 0 ? 0 : -1;
}
