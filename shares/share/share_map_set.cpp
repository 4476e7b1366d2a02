/*
 * Copies a share's smb.conf section into the share map, either under the share name or under a
 * guid, with a link section that holds the guid. It reads the section, stamps "display name",
 * returns early for shares the map does not need, rewrites values so they read back unchanged, and
 * makes sure the map file exists. It then updates an existing data section, carrying "indexed" and
 * dropping a section left by a rename, or adds a new one. PutSection is the replace-or-add step
 * the writes share.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace {

constexpr const char* kPairFormat = "\t%s=%s\n";

bool Begins(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Replaces the map section of that name (renamed to newName), or adds it
// under newName when the map has none yet: an index section written only
// by replacement would never come to exist.
bool PutSection(const char* section, const char* newName, TLIBSZHASH* pairs)
{
    const int r = TLIBCFileSetSection(TENV_SHARE_MAP, section, newName, pairs, kPairFormat);
    if (r < 0) {
        TLIBC_LOG_ERR("Failed to set section on %s:[%s], ret=%d, tenverr=0x%04X", TENV_SHARE_MAP, section, r,
                      TLIBCErrGet());
        return false;
    }
    // 0 means no section of that name was replaced, so the pairs are added under the name it would
    // have had.
    if (r == 0) {
        const char* name = newName != nullptr ? newName : section;
        const int a = TLIBCFileAddSection(TENV_SHARE_MAP, name, pairs, kPairFormat);
        if (a < 0) {
            TLIBC_LOG_ERR("Failed to add section on /usr/tenv/etc/share_right.map:[%s], ret=%d, tenverr=0x%04X", name,
                          a, TLIBCErrGet());
            return false;
        }
    }
    return true;
}

// Each value as it must stand in the map to read back as smb.conf gave it.
bool ValuesReadBack(TLIBSZHASH** pairs)
{
    // The keys are listed first, so values are set in the hash while a separate list is walked.
    qvx::SzList keys(512);
    if (!keys || TLIBCSzHashEnumKey(*pairs, keys.addr()) < 0) {
        return false;
    }
    for (int i = 0; i < keys.get()->nItem; i++) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        const std::string value = qvx::ReadsBack(TLIBCSzHashGetValue(*pairs, key));
        if (TLIBCSzHashSetValue(pairs, key, value.c_str()) < 0) {
            return false;
        }
    }
    return true;
}

bool EnsureMapFile()
{
    struct stat st {};
    // lstat is used so that a symlink at the map path is not taken as the file.
    if (lstat(TENV_SHARE_MAP, &st) == 0 && S_ISREG(st.st_mode)) {
        return true;
    }
    // Whatever stands at the path is removed; O_NOFOLLOW then makes the open fail if a link
    // appears there in between.
    unlink(TENV_SHARE_MAP);
    qvx::Fd fd(open(TENV_SHARE_MAP, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || fchmod(fd.get(), 0644) != 0) {  // whatever the umask
        TLIBC_LOG_ERR("Failed to create /usr/tenv/etc/share_right.map, errno=%m");
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return false;
    }
    return true;
}

}  // namespace

int TENVShareMapSet(const char* szName, const TENV_SHARE* pShare, const char* szGuid)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    // current names the smb.conf section that is read; on a rename it is pShare's name, and the
    // map's section under szName is renamed to it.
    const bool rename = pShare != nullptr && strcmp(pShare->szName, szName) != 0;
    const char* current = rename ? pShare->szName : szName;
    const bool media = pShare != nullptr && (pShare->flags & TENV_SHARE_FLAG_MEDIAINDEX) != 0;

    qvx::SzHash h(1024);
    qvx::SzHash s(1024);
    qvx::SzHash link(512);
    if (!h || !s || !link) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    const int got = TLIBCFileGetSection(TENV_SHARE_CONF, current, h.addr());
    // 0 means the section is absent, which is reported the same as a read failure.
    if (got <= 0) {
        TLIBC_LOG_ERR("Failed to get %s from /usr/tenv/etc/smb.conf, ret=%d, errno=0x%04X", current, got,
                      TLIBCErrGet());
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    if (TLIBCSzHashSetValue(h.addr(), "display name", current) < 0) {
        return -1;
    }
    const char* path = TLIBCSzHashGetValue(h.get(), "path");
    const bool removable = path != nullptr && (Begins(path, "/volumeUSB") || Begins(path, "/volumeSATA"));
    // A share with a path that is not on USB or SATA gets an entry only when TENVShareMapNeeded
    // says so; a section with no path goes on.
    if (path != nullptr && !removable && TENVShareMapNeeded(szName, nullptr) == 0) {
        return 0;
    }
    if (!ValuesReadBack(h.addr())) {
        return -1;
    }
    if (!EnsureMapFile()) {
        return -1;
    }
    std::string guid = szGuid != nullptr ? szGuid : "";
    // For a removable share with no guid given, an existing link under szName supplies the guid.
    if (removable && szGuid == nullptr) {
        char value[256] = "";
        if (TLIBCFileGetSectionValue(TENV_SHARE_MAP, szName, "guid", value, sizeof(value)) == 0) {
            guid = value;
        }
    }
    // dataName is where the full pairs live: the guid when there is one, otherwise szName.
    const char* dataName = guid.empty() ? szName : guid.c_str();
    const int found = TLIBCFileGetSection(TENV_SHARE_MAP, dataName, s.addr());
    if (found < 0) {
        TLIBC_LOG_ERR("Failed to get section[%s] from /usr/tenv/etc/share_right.map, tenverr=0x%04X", dataName,
                      TLIBCErrGet());
        return -1;
    }
    if (!guid.empty() && TLIBCSzHashSetValue(link.addr(), "guid", guid.c_str()) < 0) {
        return -1;
    }
    if (found > 0) {
        // "indexed" is kept from the existing data, or set when the share has the media index
        // flag.
        const char* indexed = TLIBCSzHashGetValue(s.get(), "indexed");
        if ((media || (indexed != nullptr && strcmp(indexed, "yes") == 0)) &&
            TLIBCSzHashSetValue(h.addr(), "indexed", "yes") < 0) {
            return -1;
        }
        // A section already named current is removed, so the rename below does not leave two
        // sections under that name.
        if (rename && TLIBCFileRemoveSection(TENV_SHARE_MAP, current) < 0) {
            return -1;
        }
        // The data goes under the guid, and szName's section becomes a link holding only the guid,
        // renamed to current.
        if (!guid.empty() && guid != szName) {
            return PutSection(guid.c_str(), nullptr, h.get()) && PutSection(szName, current, link.get()) ? 0 : -1;
        }
        return PutSection(szName, current, h.get()) ? 0 : -1;
    }
    if (media && TLIBCSzHashSetValue(h.addr(), "indexed", "yes") < 0) {
        return -1;
    }
    // A new entry goes under the guid when there is one, otherwise under current.
    const char* newName = guid.empty() ? current : guid.c_str();
    const int added = TLIBCFileAddSection(TENV_SHARE_MAP, newName, h.get(), kPairFormat);
    if (added < 0) {
        TLIBC_LOG_ERR("Failed to add section on /usr/tenv/etc/share_right.map:[%s], ret=%d, tenverr=0x%04X", newName,
                      added, TLIBCErrGet());
        return -1;
    }
    // A link under current points at the guid data section; none is needed when the two names are
    // equal.
    if (!guid.empty() && guid != current) {
        return PutSection(current, nullptr, link.get()) ? 0 : -1;
    }
    return 0;
}
