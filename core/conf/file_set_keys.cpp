#include <set>
#include <string>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/set_keys.h"

// Writes one pair with the format and takes the key out of its hash.
static int MovePairToFile(qvx::conf::Writer& out, TLIBSZHASH* pairs, const char* key, const char* format)
{
    const char* value = TLIBCSzHashGetValue(pairs, key);
    if (qvx::conf::WritePair(out, format, key, value != nullptr ? value : "") < 0) {
        TLIBC_LOG_ERR("TLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s", key, format);
        return TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1;
    }
    if (TLIBCSzHashRemoveKey(pairs, key) == nullptr) {
        TLIBC_LOG_ERR("TLIBCSzHashRemoveKey() szKey=%s", key);
    }
    return 0;
}

// once: a line of a key already written or removed is dropped too.
static int SetKeys(const char* szFile, TLIBSZHASH* pPairs, TLIBSZHASH* pRemove, const char* szFormat, bool once)
{
    TLIBC_CHECK_ARG(szFile != nullptr && pPairs != nullptr, -1);
    if (qvx::conf::RefuseUnwritable(pPairs, true) != 0) {
        return -1;
    }
    const char* format = szFormat != nullptr ? szFormat : qvx::conf::kDefaultFormat;

    // A missing file is started empty through the copy, like any other.
    qvx::conf::Rewrite rw;
    if ((rw.Open(szFile) != 0 && !rw.Absent()) || rw.Begin() != 0) {
        return -1;
    }
    int count = 0;
    // Whether what was written so far ends a line (nothing written does).
    bool lastHadNewline = true;
    const bool formatEndsLine = qvx::conf::EndsWithNewline(format);
    std::string key;
    std::set<std::string> done;  // with once: the keys written or removed so far
    if (!rw.Absent()) {
        qvx::conf::LineSource& lines = rw.in();
        lines.CopyTo(&rw.out());
        while (lines.Next()) {
            std::string_view line = lines.view();
            std::string_view text = qvx::conf::Trim(line);
            key.assign(qvx::conf::Trim(text.substr(0, text.find('='))));
            if (qvx::conf::IsComment(text) || key.empty()) {
                lastHadNewline = qvx::conf::EndsWithNewline(line);
                continue;
            }
            if (once && done.count(key) != 0) {
                lines.Drop();
                count++;
            } else if (pRemove != nullptr && TLIBCSzHashGetValue(pRemove, key.c_str()) != nullptr) {
                lines.Drop();
                TLIBCSzHashRemoveKey(pRemove, key.c_str());
                count++;
                if (once) {
                    done.insert(key);
                }
            } else if (TLIBCSzHashGetValue(pPairs, key.c_str()) != nullptr) {
                lines.Drop();
                if (MovePairToFile(rw.out(), pPairs, key.c_str(), format) != 0) {
                    return -1;
                }
                lastHadNewline = formatEndsLine;
                count++;
                if (once) {
                    done.insert(key);
                }
            } else {
                lastHadNewline = qvx::conf::EndsWithNewline(line);
            }
        }
        lines.CopyRest();
    }
    // The keys no line held go at the end, on lines of their own.
    qvx::SzList rest(512);
    int n = rest ? TLIBCSzHashEnumKey(pPairs, rest.addr()) : -1;
    if (n < 0) {
        TLIBC_LOG_ERR("TLIBCSzHashEnumKey() failed!");
        return -1;
    }
    for (int i = 0; i < n; i++) {
        const char* k = TLIBCSzListGet(rest.get(), i);
        if (*k == '\0') {
            continue;
        }
        if (!lastHadNewline) {
            rw.out().Put('\n');
            lastHadNewline = true;
        }
        if (MovePairToFile(rw.out(), pPairs, k, format) != 0) {
            return -1;
        }
        lastHadNewline = formatEndsLine;
        count++;
    }
    return rw.Commit(TLIBC_ERR_WRITE) == 0 ? count : -1;
}

int TLIBCFileSetKeys(const char* szFile, TLIBSZHASH* pPairs, TLIBSZHASH* pRemove, const char* szFormat)
{
    return SetKeys(szFile, pPairs, pRemove, szFormat, false);
}

namespace qvx::conf {

int SetKeysOnce(const char* file, TLIBSZHASH* pairs, TLIBSZHASH* remove, const char* format)
{
    return SetKeys(file, pairs, remove, format, true);
}

}  // namespace qvx::conf
