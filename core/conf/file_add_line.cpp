/*
 * Inserts one line of text into a configuration file. With no pattern and the after flag it
 * appends in place; otherwise it rewrites the file, putting the line before or after the line the
 * pattern finds. An absent file is first created holding just the line. Returns 1 when written, 0
 * when nothing matches, and -1 on error.
 */
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"

int TLIBCFileAddLine(const char* szFile, const char* szPattern, const char* szText, int flags)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szText != nullptr && flags >= 0, -1);
    TLIBC_CHECK_ARG(!qvx::conf::HasLineBreak(szText), -1);
    TLIBC_CHECK_ARG(szPattern == nullptr || qvx::conf::IsLinePattern(szPattern), -1);
    std::string line = std::string(szText) + "\n";

    if (szPattern == nullptr && (flags & TLIBC_FILE_AFTER)) {
        for (;;) {
            qvx::Fd fd;
            struct stat st;
            // Written in place: never through a link planted at the name.
            qvx::conf::OpenResult r = qvx::conf::OpenPlainFile(szFile, O_RDWR | O_NOFOLLOW, &fd, &st);
            if (r == qvx::conf::OpenResult::Opened) {
                return qvx::conf::AppendInPlace(fd.get(), szFile, true, [&line](qvx::conf::Writer& out) {
                    out.Write(line);
                    return 0;
                });
            }
            if (r != qvx::conf::OpenResult::Absent) {
                return TLIBC_ERR_SET(r == qvx::conf::OpenResult::StatFailed ? TLIBC_ERR_STAT : TLIBC_ERR_OPEN), -1;
            }
            // CreateFile returns 0 when the file appeared meanwhile, so the loop opens it again
            // and appends.
            int rc = qvx::conf::CreateFile(szFile, line);
            if (rc != 0) {
                return rc;
            }
        }
    }

    qvx::conf::Rewrite rw;
    while (rw.Open(szFile) != 0) {
        if (!rw.Absent()) {
            return -1;
        }
        int rc = qvx::conf::CreateFile(szFile, line);
        if (rc != 0) {
            return rc;
        }
    }
    // The new line goes in before line number target; past the last line it
    // goes at the end.
    long target = 0;
    if (szPattern != nullptr) {
        target = qvx::conf::FindLineNumber(rw.in(), szPattern, flags);
        // The search read through the file, so it must be rewound before the copy pass. A read
        // error is never taken for no match.
        if (target == -2 || (target >= 0 && !rw.in().Rewind())) {
            return qvx::conf::ReadFailure(szFile);
        }
        if (target < 0) {
            return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
        }
        if (flags & TLIBC_FILE_AFTER) {
            target++;
        }
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    qvx::conf::LineSource& lines = rw.in();
    qvx::conf::Writer& out = rw.out();
    bool written = false;
    bool lastHadNewline = true;
    lines.CopyTo(&out);
    for (long n = 0; lines.Next(); n++) {
        if (n == target) {
            lines.CopyBefore();
            out.Write(line);
            written = true;
        }
        lastHadNewline = qvx::conf::EndsWithNewline(lines.view());
    }
    lines.CopyRest();
    if (!written) {
        // A last line without a newline gets one, so the added text starts a line of its own.
        if (!lastHadNewline) {
            out.Put('\n');
        }
        out.Write(line);
    }
    return rw.Commit(TLIBC_ERR_READ) == 0 ? 1 : -1;
}
