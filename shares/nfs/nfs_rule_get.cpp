/*
 * Collects the client rules for one exported path from an exports file into a newly allocated
 * list. Each entry whose path matches exactly, letter case included, becomes a client rule pushed
 * onto the list's chain. Returns 1 with *ppList set, 0 when nothing matches, and -1 on bad input
 * or failure; the caller frees a returned list with TENVNfsRuleFree.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "nfs_internal.h"
#include "qvx/raii.h"
#include "shares/nfs.h"

namespace {

// The rule an entry stands for (the inverse of the written clause).
bool EntryToRule(const NfsExportEnt& ent, NfsClientRule* rule)
{
    size_t len = strnlen(ent.szClient != nullptr ? ent.szClient : "", TENV_NFS_HOST_MAX);
    if (len >= TENV_NFS_HOST_MAX) {
        TLIBC_LOG_ERR("client of %s too long", ent.szPath);
        TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG);
        return false;
    }
    // The rule came from calloc, so copying len bytes without the terminator still leaves szHost
    // terminated.
    memcpy(rule->szHost, ent.szClient, len);
    rule->bWritable = (ent.flags & NFS_EXP_READONLY) ? 0 : 1;
    rule->bSync = (ent.flags & NFS_EXP_ASYNC) ? 0 : 1;
    if (!(ent.flags & NFS_EXP_ROOT_SQUASH)) {
        rule->squash = TENV_NFS_SQUASH_NONE;
    } else {
        // With root squashed, any anonymous uid other than 1025 maps to the 1024 kind.
        rule->squash = ent.anonUid == 1025 ? TENV_NFS_SQUASH_ROOT_1025 : TENV_NFS_SQUASH_ROOT_1024;
    }
    return true;
}

}  // namespace

int TENVNfsRuleGet(const char* szFile, const char* szPath, TENV_NFS_RULE_LIST** ppList)
{
    if (szFile == nullptr || szFile[0] == '\0' || !qvx::shares::IsVolumePath(szPath) || ppList == nullptr ||
        strlen(szPath) >= TENV_NFS_PATH_MAX) {
        TLIBC_LOG_ERR("Bad paramters: szTargetPath=%s", szPath != nullptr ? szPath : "(null)");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::Malloced<TENV_NFS_RULE_LIST> list(static_cast<TENV_NFS_RULE_LIST*>(calloc(1, sizeof(TENV_NFS_RULE_LIST))));
    if (!list) {
        TLIBC_LOG_ERR("Failed to allocate memory for: errno=%s", strerror(errno));
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    strcpy(list->szPath, szPath);
    TENV_NFS_RULE_LIST* raw = list.get();
    int rc = qvx::shares::ForEachExportEnt(szFile, [&](const NfsExportEnt& ent) {
        if (strcmp(ent.szPath, szPath) != 0) {
            return true;
        }
        auto* rule = static_cast<NfsClientRule*>(calloc(1, sizeof(NfsClientRule)));
        if (rule == nullptr) {
            TLIBC_LOG_ERR("Failed to allocate memory for: errno=%s", strerror(errno));
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return false;
        }
        // At the head: the list runs in reverse file order.
        rule->pNext = raw->pClients;
        // Linking before conversion means a rule that fails EntryToRule is still freed with the
        // list.
        raw->pClients = rule;
        return EntryToRule(ent, rule);
    });
    // Any nonzero walk result frees the partial list with every client linked so far.
    if (rc != 0) {
        TENVNfsRuleFree(list.release());
        return -1;
    }
    // No matching entry: *ppList is left untouched.
    if (raw->pClients == nullptr) {
        return 0;
    }
    *ppList = list.release();
    return 1;
}
