#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

namespace qvx::conf {

// Reads the body of the first section named szSection into the hash. A missing section leaves the
// hash as it was and returns its count. When pCommentPairs is given, each comment line in the body
// that still splits as a pair adds one to it, and such lines never reach the hash.
int ReadSection(const char* szFile, const char* szSection, TLIBSZHASH** ppHash, int* pCommentPairs)
{
    FileLines lines;
    if (!lines.Open(szFile) || !EnsureHash(ppHash)) {
        return -1;
    }
    bool inside = false;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (!inside) {
            // The header line itself is skipped. HeaderNames allows trailing white space but needs
            // the exact name between the brackets.
            inside = line[0] == '[' && HeaderNames(line, szSection);
            continue;
        }
        // Only the first section of the name is read: its body ends at any
        // line that begins with '['.
        if (line[0] == '[') {
            break;
        }
        if (pCommentPairs != nullptr && IsComment(line)) {
            std::string_view key, value;
            *pCommentPairs += SplitPairLine(line, &key, &value) ? 1 : 0;
            continue;
        }
        if (SetPairOfLine(lines.CString(), lines.size(), ppHash) < 0) {
            return -1;
        }
    }
    if (lines.Failed()) {
        return ReadFailure(szFile);
    }
    return (*ppHash)->nItem;
}

}  // namespace qvx::conf

int TLIBCFileGetSection(const char* szFile, const char* szSection, TLIBSZHASH** ppHash)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && ppHash != nullptr, -1);
    return qvx::conf::ReadSection(szFile, szSection, ppHash, nullptr);
}
