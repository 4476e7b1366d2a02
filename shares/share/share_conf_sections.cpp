#include <cerrno>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace qvx::shares {

int ForEachConfSection(FILE* fp, bool logLeftOut, const ConfSectionFn& fn)
{
    SzList list(512);
    SzHash hash(1024);
    SzList pair(512);
    if (!list || !hash || !pair) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    char section[kSectionNameSize] = "";
    int secType = -1;  // -1: no section, or one being skipped
    auto handPending = [&] {
        const int rc = secType >= 0 ? fn(section, secType, list.get(), hash.get()) : 0;
        TLIBCSzListRemoveAll(list.get());
        TLIBCSzHashRemoveAll(hash.get());
        return rc;
    };
    LineReader reader(fp);
    while (reader.Next()) {
        char* line = reader.line();
        if (TLIBCFileIsSectionLine(line, static_cast<int>(strlen(line))) == 1) {
            if (handPending() != 0) {
                return -1;
            }
            secType = -1;
            if (TENVShareParseSectionName(line, section, sizeof(section)) != 0) {
                if (logLeftOut) {
                    TLIBC_LOG_ERR("Failed to parse section name[%s], tenverr=0x%04X", line, TLIBCErrGet());
                }
                continue;
            }
            secType = TENVShareSectionTypeGet(section);
            if (secType == 1 && TLIBCSzListPush(list.addr(), section) < 0) {
                TLIBC_LOG_ERR("TLIBCSzListPush [%s] failed!! tenverr=0x%04X", section, TLIBCErrGet());
                return -1;
            }
            continue;
        }
        if (secType < 0) {
            continue;
        }
        TLIBCStrTrimSpace(line, nullptr);
        if (secType == 1) {
            if (TLIBCSzListPush(list.addr(), line) < 0) {
                TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", section, TLIBCErrGet());
                return -1;
            }
            continue;
        }
        if (line[0] == '\0') {
            continue;
        }
        // A comment or a line without a key is left out with a log line; a
        // failed section would drop the share from the database, and the
        // next write of smb.conf would then delete it.
        const char* eq = strchr(line, '=');
        if (line[0] == '#' || line[0] == ';' || eq == nullptr || eq == line) {
            if (logLeftOut) {
                TLIBC_LOG_ERR("Skip a line that is no key. section[%s], line[%s]", section, line);
            }
            continue;
        }
        TLIBCSzListRemoveAll(pair.get());
        if (TLIBCStrSepPair(line, pair.addr()) != 0 ||
            TLIBCSzHashSetValue(hash.addr(), TLIBCSzListGet(pair.get(), 0), TLIBCSzListGet(pair.get(), 1)) < 0) {
            TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", section, TLIBCErrGet());
            return -1;
        }
    }
    if (handPending() != 0) {
        return -1;
    }
    if (ferror(fp) != 0) {
        TLIBC_LOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return 0;
}

bool ShareSectionStorable(const char* section, const TLIBSZHASH* hash)
{
    if (hash->nItem == 0) {
        return false;
    }
    if (BlTLIBIsShareName(section) != 1) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_NAME), false;
    }
    char key[kShareKeySize];
    if (ShareKey(section, key) < 0) {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_NAME), false;
    }
    const char* path = TLIBCSzHashGetValue(hash, "path");
    if (path == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
    }
    // A line end inside a line (a lone CR) would start keys of its own in
    // smb.conf: the record refuses it.
    for (const char* field : {"path", "comment", "forbidden", "invalid users", "write list", "read list"}) {
        const char* value = TLIBCSzHashGetValue(hash, field);
        if (value != nullptr && HasLineEnd(value)) {
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), false;
        }
    }
    if (path[0] != '/') {
        return TLIBC_ERR_SET(TENV_ERR_SHARE_PATH), false;
    }
    return true;
}

}  // namespace qvx::shares
