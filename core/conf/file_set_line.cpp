/*
 * Rewrites one line of a file in place: the line chosen by a pattern is replaced by new text, or
 * removed when the text is null. FindLineNumber scans the lines once to find the target. The
 * rewrite then rewinds, copies everything through, and drops the target line.
 */
#include <cstring>
#include <string>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

namespace qvx::conf {

long FindLineNumber(LineSource& lines, const char* pattern, int flags)
{
    long target = -1;
    for (long n = 0; lines.Next(); n++) {
        if (TLIBCFileLineMatch(lines.CString(), pattern, flags) == 1) {
            target = n;
            if (!(flags & TLIBC_FILE_LAST)) {
                break;
            }
        }
    }
    // The result is the index of the first match, or of the last one with TLIBC_FILE_LAST. It is
    // -1 when no line matches and -2 when reading failed.
    return lines.Failed() ? -2 : target;
}

}  // namespace qvx::conf

int TLIBCFileSetLine(const char* szFile, const char* szPattern, const char* szText, int flags)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szPattern != nullptr, -1);
    TLIBC_CHECK_ARG(qvx::conf::IsLinePattern(szPattern), -1);
    TLIBC_CHECK_ARG(!qvx::conf::HasLineBreak(szText), -1);

    qvx::conf::Rewrite rw;
    // A missing file is created holding just the text and a newline, and the open is tried again.
    // The new line then goes through the same match as any other.
    while (rw.Open(szFile) != 0) {
        if (!rw.Absent()) {
            return -1;
        }
        int rc = qvx::conf::CreateFile(szFile, szText != nullptr ? std::string(szText) + "\n" : "");
        if (rc != 0) {
            return rc;
        }
    }
    qvx::conf::LineSource& lines = rw.in();
    long target = qvx::conf::FindLineNumber(lines, szPattern, flags);
    // FindLineNumber read the source to its end, so it must be rewound before the copy.
    if (target == -2 || (target >= 0 && !lines.Rewind())) {
        return qvx::conf::ReadFailure(szFile);
    }
    if (target < 0) {
        // No match is not an error: 0 is returned, with the not-found code set, and the file is
        // left untouched.
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    qvx::conf::Writer& out = rw.out();
    lines.CopyTo(&out);
    for (long n = 0; lines.Next(); n++) {
        if (n != target) {
            continue;
        }
        // Dropping the line with no text to write removes it from the file.
        lines.Drop();
        if (szText != nullptr) {
            out.Write(szText, strlen(szText));
            out.Put('\n');
        }
    }
    lines.CopyRest();
    return rw.Commit(TLIBC_ERR_READ) == 0 ? 1 : -1;
}
