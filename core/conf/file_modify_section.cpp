/*
 * Rewrites a file with one section's key lines replaced by new pairs, optionally under a new
 * header name, or with the section removed. TLIBIFileModifySection reads the file once through a
 * Rewrite and copies each line not dropped. It drops a matching header and the section's
 * non-comment lines, writes the new pairs where the header stood, then commits. It returns 1 when
 * the section was found, 0 when not, and -1 on failure.
 */
#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

int TLIBIFileModifySection(const char* szFile, const char* szSection, const char* szNewName, TLIBSZHASH* pPairs,
                           int writeFlag, const char* szFormat)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr, -1);
    // The format is checked only when pairs will be written, so removal needs none.
    if (writeFlag && !TLIBIFileCheckFormat(szFormat)) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::conf::Rewrite rw;
    if (rw.Open(szFile) != 0) {
        // Only a missing file gets this log and error code here. Other open failures keep what
        // Rewrite::Open set.
        if (rw.Absent()) {
            TLIBC_LOG_ERR("%s does not exist", szFile);
            TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        }
        return -1;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    const char* header = szNewName != nullptr ? szNewName : szSection;
    bool found = false;
    bool inside = false;
    qvx::conf::LineSource& lines = rw.in();
    lines.CopyTo(&rw.out());
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (line[0] == '[') {
            // Each header line decides anew whether the lines after it belong to the section, so
            // every section of that name is replaced. Two such sections get the new pairs twice.
            inside = qvx::conf::HeaderNames(line, szSection);
            if (inside) {
                found = true;
                lines.Drop();
                // The header is dropped and rewritten under the new name, if one is given. In
                // removal mode nothing is written, so the section's comment lines stay and join
                // the section above them.
                if (writeFlag && TLIBIHash2File(rw.out(), header, pPairs, szFormat) != 0) {
                    return -1;
                }
            }
        } else if (inside && !qvx::conf::IsComment(line)) {
            lines.Drop();  // the old keys; comment lines stay, after the new pairs
        }
    }
    lines.CopyRest();
    // The rewrite is committed even when no section matched, so not-found still costs a full
    // rewrite.
    if (rw.Commit(TLIBC_ERR_READ) != 0) {
        return -1;
    }
    if (!found) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    return 1;
}

int TLIBCFileSetSection(const char* szFile, const char* szSection, const char* szNewName, TLIBSZHASH* pPairs,
                        const char* szFormat)
{
    TLIBC_CHECK_ARG(pPairs != nullptr, -1);
    // Names with a line break are refused, because a header must stay on one line.
    TLIBC_CHECK_ARG(!qvx::conf::HasLineBreak(szSection) && !qvx::conf::HasLineBreak(szNewName), -1);
    if (qvx::conf::RefuseUnwritable(pPairs, false) != 0) {
        return -1;
    }
    return TLIBIFileModifySection(szFile, szSection, szNewName, pPairs, 1, szFormat);
}

int TLIBCFileRemoveSection(const char* szFile, const char* szSection)
{
    // A writeFlag of 0 drops the header and the section's key lines and writes nothing in their
    // place.
    return TLIBIFileModifySection(szFile, szSection, nullptr, nullptr, 0, nullptr);
}
