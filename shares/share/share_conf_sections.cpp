#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "core/str.h"
#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "share_internal.h"

namespace qvx::shares {

namespace {

// One section of smb.conf as read, with the text of every later section of
// the same name (in any letter case) after its own.
struct ConfSection {
    std::string name;  // as first written
    int secType;
    std::vector<std::string> lines;                          // a reserved section's
    std::vector<std::pair<std::string, std::string>> pairs;  // a share section's, in order
};

// The name a section is known by: two that upper-case alike are one, as the
// file-sharing daemon takes them. A name that has no key stays alone.
std::string SectionKey(const char* section, int secType, size_t index)
{
    char key[kShareKeySize];
    if (ShareKey(section, key) < 0) {
        return "\n" + std::to_string(index);
    }
    return (secType == 1 ? "#" : "") + std::string(key);
}

}  // namespace

int ForEachConfSection(FILE* fp, bool logLeftOut, const ConfSectionFn& fn)
{
    SzList list(512);
    SzHash hash(1024);
    SzList pair(512);
    if (!list || !hash || !pair) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    // The file-sharing daemon reads a section that comes again (in any
    // letter case) as more lines of the first, the later over the earlier:
    // the whole file is read before any section is handed on, so that each
    // goes once with all that was said of it.
    std::vector<ConfSection> sections;
    std::map<std::string, size_t> byKey;
    ConfSection* current = nullptr;
    char section[kSectionNameSize] = "";
    LineReader reader(fp);
    while (reader.Next()) {
        char* line = reader.line();
        if (TLIBCFileIsSectionLine(line, static_cast<int>(strlen(line))) == 1) {
            current = nullptr;
            if (TENVShareParseSectionName(line, section, sizeof(section)) != 0) {
                if (logLeftOut) {
                    TLIBC_LOG_ERR("Failed to parse section name[%s], tenverr=0x%04X", line, TLIBCErrGet());
                }
                continue;
            }
            const int secType = TENVShareSectionTypeGet(section);
            const auto [at, added] = byKey.emplace(SectionKey(section, secType, sections.size()), sections.size());
            if (added) {
                sections.push_back({section, secType, {}, {}});
            } else if (logLeftOut) {
                TLIBC_LOG_ERR("Section [%s] comes again as [%s]: read as one", sections[at->second].name.c_str(),
                              section);
            }
            current = &sections[at->second];
            continue;
        }
        if (current == nullptr) {
            continue;
        }
        TLIBCStrTrimSpace(line, nullptr);
        if (current->secType == 1) {
            current->lines.emplace_back(line);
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
                TLIBC_LOG_ERR("Skip a line that is no key. section[%s], line[%s]", current->name.c_str(), line);
            }
            continue;
        }
        TLIBCSzListRemoveAll(pair.get());
        if (TLIBCStrSepPair(line, pair.addr()) != 0) {
            TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", current->name.c_str(),
                          TLIBCErrGet());
            return -1;
        }
        current->pairs.emplace_back(TLIBCSzListGet(pair.get(), 0), TLIBCSzListGet(pair.get(), 1));
    }
    if (ferror(fp) != 0) {
        TLIBC_LOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    for (const ConfSection& sec : sections) {
        TLIBCSzListRemoveAll(list.get());
        TLIBCSzHashRemoveAll(hash.get());
        bool filled = sec.secType != 1 || TLIBCSzListPush(list.addr(), sec.name.c_str()) >= 0;
        for (size_t i = 0; filled && i < sec.lines.size(); ++i) {
            filled = TLIBCSzListPush(list.addr(), sec.lines[i].c_str()) >= 0;
        }
        for (size_t i = 0; filled && i < sec.pairs.size(); ++i) {
            filled = TLIBCSzHashSetValue(hash.addr(), sec.pairs[i].first.c_str(), sec.pairs[i].second.c_str()) >= 0;
        }
        if (!filled) {
            TLIBC_LOG_ERR("Failed to set section data. section[%s], tenverr=0x%04X", sec.name.c_str(), TLIBCErrGet());
            return -1;
        }
        if (fn(sec.name.c_str(), sec.secType, list.get(), hash.get()) != 0) {
            return -1;
        }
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
