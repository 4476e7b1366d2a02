#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"
#include "nfs_internal.h"
#include "qvx/file_lock.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "shares/nfs.h"
#include "shares_internal.h"

namespace {

// A new path line: its newline, then the path with every byte the syntax
// takes for a separator, quote, comment or escape written as "\ooo".
void WritePathLine(FILE* out, const char* szPath)
{
    fputc('\n', out);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szPath); *p != '\0'; p++) {
        if (iscntrl(*p) || isspace(*p) || *p == '"' || *p == '#' || *p == '\\') {
            fprintf(out, "\\%03o", *p);
        } else {
            fputc(*p, out);
        }
    }
}

void WriteSquashIds(FILE* out, const char* name, const int* ids, int count)
{
    fprintf(out, "%s=", name);
    for (int i = 0; i + 1 < count; i += 2) {
        if (ids[i] == ids[i + 1]) {
            fprintf(out, "%d,", ids[i]);
        } else {
            fprintf(out, "%d-%d,", ids[i], ids[i + 1]);
        }
    }
}

// One client clause with its options in their fixed order.
void WriteClause(FILE* out, const NfsExportEnt& e)
{
    int f = e.flags;
    fprintf(out, "\t%s(", e.szClient);
    fputs((f & NFS_EXP_READONLY) ? "ro," : "rw,", out);
    fputs((f & NFS_EXP_ASYNC) ? "async,no_wdelay," : "sync,no_wdelay,", out);
    if (f & NFS_EXP_NOHIDE) {
        fputs("nohide,", out);
    }
    if (f & NFS_EXP_CROSSMOUNT) {
        fputs("crossmnt,", out);
    }
    if (f & NFS_EXP_INSECURE_PORT) {
        fputs("insecure,", out);
    }
    fputs((f & NFS_EXP_ROOT_SQUASH) ? "root_squash," : "no_root_squash,", out);
    if (f & NFS_EXP_ALL_SQUASH) {
        fputs("all_squash,", out);
    }
    if (!(f & NFS_EXP_NO_SUBTREE_CHECK)) {
        fputs("subtree_check,", out);
    }
    if (f & NFS_EXP_INSECURE_LOCKS) {
        fputs("insecure_locks,", out);
    }
    if (f & NFS_EXP_NOACL) {
        fputs("noacl,", out);
    }
    if (f & NFS_EXP_FSID) {
        fprintf(out, "fsid=%d,", e.fsid);
    }
    if (e.szFsidText != nullptr) {
        fprintf(out, "fsid=%s,", e.szFsidText);
    }
    if (e.szMountPoint != nullptr) {
        fprintf(out, "mountpoint%s%s,", e.szMountPoint[0] != '\0' ? "=" : "", e.szMountPoint);
    }
    if (e.fslocMethod == NFS_FSLOC_REFER) {
        fprintf(out, "refer=%s,", e.szFslocData != nullptr ? e.szFslocData : "");
    } else if (e.fslocMethod == NFS_FSLOC_REPLICAS) {
        fprintf(out, "replicas=%s,", e.szFslocData != nullptr ? e.szFslocData : "");
    } else if (e.fslocMethod != NFS_FSLOC_NONE) {
        TLIBC_LOG_ERR("unknown fsloc method for %s:%s", e.szPath, e.szClient);
    }
    if (e.pSquashUids != nullptr) {
        WriteSquashIds(out, "squash_uids", e.pSquashUids, e.nSquashUids);
    }
    if (e.pSquashGids != nullptr) {
        WriteSquashIds(out, "squash_gids", e.pSquashGids, e.nSquashGids);
    }
    fprintf(out, "anonuid=%d,anongid=%d)", e.anonUid, e.anonGid);
}

// The entry a client rule stands for.
NfsExportEnt RuleToEntry(const NfsClientRule& rule)
{
    NfsExportEnt e{};
    e.szClient = const_cast<char*>(rule.szHost);
    e.flags = NFS_EXP_NO_SUBTREE_CHECK | NFS_EXP_INSECURE_LOCKS;
    if (!rule.bWritable) {
        e.flags |= NFS_EXP_READONLY;
    }
    if (!rule.bSync) {
        e.flags |= NFS_EXP_ASYNC;
    }
    if (rule.squash == TENV_NFS_SQUASH_ROOT_1024 || rule.squash == TENV_NFS_SQUASH_ROOT_1025) {
        e.flags |= NFS_EXP_ROOT_SQUASH;
        e.anonUid = rule.squash == TENV_NFS_SQUASH_ROOT_1024 ? 1024 : 1025;
        e.anonGid = 100;
    }
    return e;
}

// A client text that would break its clause or start new lines, or an empty
// one: the NFS server reads a clause without a client as every host.
bool BadClient(const char* host, size_t cap)
{
    size_t len = strnlen(host, cap);
    if (len == 0 || len == cap) {
        return true;
    }
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (iscntrl(c) || isspace(c) || c == '(' || c == ')' || c == ',') {
            return true;
        }
    }
    return false;
}

bool BadList(const TENV_NFS_RULE_LIST* pList)
{
    if (pList == nullptr) {
        return false;
    }
    if (strnlen(pList->szPath, sizeof(pList->szPath)) == sizeof(pList->szPath)) {
        TLIBC_LOG_ERR("the rule list's path is not terminated");
        return true;
    }
    // The path line written is the list's own, the folder the server will
    // export: a share's, on its volume. A path that merely begins "/volume"
    // may climb out of it ("/volume1/../etc") or lead off it through a link.
    if (!qvx::shares::PathOnVolume(pList->szPath)) {
        TLIBC_LOG_ERR("Bad parameters: szTargetPath=%s", pList->szPath);
        return true;
    }
    for (const NfsClientRule* p = pList->pClients; p != nullptr; p = p->pNext) {
        // A value outside its table would fall to the most open clause (root
        // kept, read-write).
        const bool badValue = (p->bWritable != 0 && p->bWritable != 1) || (p->bSync != 0 && p->bSync != 1) ||
                              p->squash < TENV_NFS_SQUASH_NONE || p->squash > TENV_NFS_SQUASH_ROOT_1025;
        if (badValue || BadClient(p->szHost, sizeof(p->szHost))) {
            TLIBC_LOG_ERR("refusing NFS client [%.*s] of %s", static_cast<int>(strnlen(p->szHost, sizeof(p->szHost))),
                          p->szHost, pList->szPath);
            return true;
        }
    }
    return false;
}

// The entries of the exports file that belong to other paths, copied.
int CopyOtherPaths(const char* szFile, const char* szPath, FILE* out)
{
    if (access(szFile, R_OK) != 0) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_LOG_ERR("%s NOT found, errno=%s", szFile, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    std::string previous;
    bool first = true;
    return qvx::shares::ForEachExportEnt(szFile, [&](const NfsExportEnt& ent) {
        // The volumes tell letter case apart: "/volume1/DOCS" is another
        // folder, with rules of its own, than "/volume1/docs".
        if (strcmp(ent.szPath, szPath) == 0) {
            return true;
        }
        // The library's texts are written back as they are: one with a line
        // end (an escape it decoded) would add lines the file never had.
        for (const char* text : {ent.szClient, ent.szMountPoint, ent.szFslocData, ent.szFsidText}) {
            if (text != nullptr && qvx::HasLineEnd(text)) {
                TLIBC_LOG_ERR("an entry of %s holds a line end", ent.szPath);
                TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
                return false;
            }
        }
        if (first || previous != ent.szPath) {
            WritePathLine(out, ent.szPath);
            previous = ent.szPath;
            first = false;
        }
        WriteClause(out, ent);
        return true;
    });
}

// Flushes, syncs and closes the new file with the live file's mode, then
// puts it in the live file's place. 0, or -1 (0x0B00, 0x2800).
int Commit(qvx::File& out, const char* tmp, const char* szFile)
{
    struct stat st;
    mode_t mode = stat(szFile, &st) == 0 ? (st.st_mode & 07777) : 0644;
    int fd = fileno(out.get());
    if (ferror(out.get()) || fflush(out.get()) != 0 || fchmod(fd, mode) != 0 || fsync(fd) != 0 || out.close() != 0) {
        TLIBC_LOG_ERR("failed to write %s, errno=%s", tmp, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (rename(tmp, szFile) != 0) {
        TLIBC_LOG_ERR("failed to rename %s to %s, errno=%s", tmp, szFile, strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_RENAME), -1;
    }
    return 0;
}

}  // namespace

int NFSIExportsUpdate(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST* pList)
{
    if (szFile == nullptr || szFile[0] == '\0' || !qvx::shares::IsVolumePath(szPath)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (BadList(pList)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    const qvx::FileLockHold hold(qvx::shares::kExportsLock, qvx::shares::kExportsLockSeconds);
    if (!hold.ok()) {
        TLIBC_LOG_ERR("Cannot lock %s", szFile);
        return -1;
    }
    std::string tmp = std::string(szFile) + "XXXXXX";
    qvx::File out(TLIBCFileTempfileOpen(tmp.data()));
    if (!out) {
        TLIBC_LOG_ERR("failed to open %s, errno=%s", tmp.c_str(), strerror(errno));
        return -1;
    }
    fputc('\n', out.get());
    int rc = CopyOtherPaths(szFile, szPath, out.get());
    if (rc == 0 && pList != nullptr) {
        WritePathLine(out.get(), pList->szPath);
        for (const NfsClientRule* p = pList->pClients; p != nullptr; p = p->pNext) {
            NfsExportEnt e = RuleToEntry(*p);
            e.szPath[0] = '\0';
            WriteClause(out.get(), e);
        }
    }
    if (rc == 0) {
        rc = Commit(out, tmp.c_str(), szFile);
    }
    if (rc != 0) {
        out.reset();
        unlink(tmp.c_str());
    }
    return rc;
}
