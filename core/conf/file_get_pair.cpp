/*
 * Reads every non-comment line of a file that splits as a key and a value into a hash, allocating
 * the hash when null, and returns the hash's item count.
 */
#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

namespace qvx::conf {

// Returns 0 for a line that is no pair, -1 when the hash refuses the pair, and 1 otherwise. The
// line buffer is changed in place.
int SetPairOfLine(char* line, size_t len, TLIBSZHASH** ppHash)
{
    std::string_view key, value;
    if (!SplitPairLine({line, len}, &key, &value)) {
        return 0;
    }
    // The key and value views point into the line, so writing a NUL after each turns them into C
    // strings without a copy.
    const_cast<char*>(key.data())[key.size()] = '\0';
    const_cast<char*>(value.data())[value.size()] = '\0';
    return TLIBCSzHashSetValue(ppHash, key.data(), value.data()) < 0 ? -1 : 1;
}

}  // namespace qvx::conf

int TLIBCFileGetPair(const char* szFile, TLIBSZHASH** ppHash)
{
    TLIBC_CHECK_ARG(szFile != nullptr && ppHash != nullptr, -1);
    qvx::conf::FileLines lines;
    if (!lines.Open(szFile) || !qvx::conf::EnsureHash(ppHash)) {
        return -1;
    }
    while (lines.Next()) {
        if (!qvx::conf::IsComment(lines.view()) &&
            qvx::conf::SetPairOfLine(lines.CString(), lines.size(), ppHash) < 0) {
            return -1;
        }
    }
    if (lines.Failed()) {
        return qvx::conf::ReadFailure(szFile);
    }
    return (*ppHash)->nItem;
}
