#include <string>
#include <string_view>

#include "core/err.h"
#include "qvx/line_value.h"
#include "qvx/replace_file.h"
#include "storage/space_meta.h"

namespace {

// A description is the user's text: a line end in it would start lines of
// its own, which the reader takes as sections and keys. Each is written as a
// blank instead; the dump is never refused for it, as a refused one would
// leave the old, stale file. A quote stays: the reader strips only the
// outer pair.
std::string& AppendOnOneLine(std::string& out, std::string_view value)
{
    if (!qvx::HasLineEnd(value)) {
        return out.append(value);
    }
    for (char c : value) {
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    return out;
}

}  // namespace

int TENVSpaceMetaDump2File(const SPACE_META* pList)
{
    // Its readers take no lock: the file is replaced whole, never rewritten
    // in place.
    int r = qvx::ReplaceFile(SPACE_META_FILE, [pList](qvx::FileSink& out) {
        std::string text;
        for (const SPACE_META* m = pList; m != nullptr; m = m->next) {
            AppendOnOneLine(text.assign("["), m->szSpacePath).append("]\n");
            AppendOnOneLine(text.append("\t desc=\""), m->szDesc).append("\"\n");
            AppendOnOneLine(text.append("\t reuse_space_id=\""), m->szReuseSpaceId).append("\"\n");
            out.Write(text);
        }
        return true;
    });
    if (r != 0) {
        TLIBC_LOG_ERR("failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
    }
    return r;
}
