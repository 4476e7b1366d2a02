#include <string>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

// The text a replaced key line keeps before its '=': the line's own spelling
// of the key (blanks and quotes as they were), or the key itself where the
// text before the first '=' does not hold it (a line that begins with '=').
static std::string_view KeyText(std::string_view line, std::string_view key)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return qvx::conf::EndsWithNewline(line) ? line.substr(0, line.size() - 1) : line;
    }
    std::string_view before = line.substr(0, eq);
    return qvx::conf::Trim(before) == key ? before : key;
}

// Whether the file's one line of the key is already the line the edit would
// write: a setting written again at every boot then costs one read, not a
// copy, two syncs and a rename that change nothing.
static bool HoldsAlready(qvx::conf::LineSource& lines, const qvx::conf::KeyMatcher& match, std::string_view key,
                         const char* format, const char* value)
{
    int count = 0;
    bool same = false;
    std::string want;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (!match.IsKeyLine(line)) {
            continue;
        }
        if (++count > 1) {
            return false;
        }
        same = qvx::conf::FormatPair(format, std::string(KeyText(line, key)).c_str(), value, want) && line == want;
        if (!same) {
            return false;
        }
    }
    return same && !lines.Failed();
}

int TLIBCFileSetKeyValue(const char* szFile, const char* szKey, const char* szValue, const char* szFormat)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szKey != nullptr && szValue != nullptr, -1);
    TLIBC_CHECK_ARG(qvx::conf::IsPlainKey(szKey) && !qvx::conf::HasLineBreak(szValue), -1);
    const char* format = szFormat != nullptr ? szFormat : qvx::conf::kDefaultFormat;

    qvx::conf::Rewrite rw;
    while (rw.Open(szFile) != 0) {
        if (!rw.Absent()) {
            return -1;
        }
        std::string line;
        if (!qvx::conf::FormatPair(format, szKey, szValue, line)) {
            return TLIBC_ERR_SET(TLIBC_ERR_FORMAT_STR), -1;
        }
        // 0: another writer created it meanwhile, so it is rewritten after all.
        int rc = qvx::conf::CreateFile(szFile, line);
        if (rc != 0) {
            return rc;
        }
    }
    std::string_view key(szKey);
    const qvx::conf::KeyMatcher match(key);
    qvx::conf::LineSource& lines = rw.in();
    if (HoldsAlready(lines, match, key, format, szValue)) {
        return 1;
    }
    if (lines.Failed()) {
        return rw.Commit(TLIBC_ERR_WRITE) == 0 ? 1 : -1;
    }
    if (!lines.Rewind()) {
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    std::string keyText;
    bool found = false;
    bool lastHadNewline = true;
    qvx::conf::Writer& out = rw.out();
    lines.CopyTo(&out);
    while (lines.Next()) {
        std::string_view line = lines.view();
        lastHadNewline = qvx::conf::EndsWithNewline(line);
        if (!match.IsKeyLine(line)) {
            continue;
        }
        lines.Drop();
        if (!found) {
            found = true;
            keyText.assign(KeyText(line, key));
            qvx::conf::WritePair(out, format, keyText.c_str(), szValue);
        }
    }
    lines.CopyRest();
    if (!found) {
        if (!lastHadNewline) {
            out.Put('\n');
        }
        qvx::conf::WritePair(out, format, szKey, szValue);
    }
    return rw.Commit(TLIBC_ERR_WRITE) == 0 ? 1 : -1;
}
