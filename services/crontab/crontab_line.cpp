// The crontab's one line match: which line is a command's, read or replaced.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "qvx/rewrite.h"
#include "services/crontab.h"

namespace {

// The next field of line from *at (blanks before it skipped), *at moved
// past it; empty at the end of the line.
std::string_view Field(std::string_view line, size_t* at)
{
    const size_t from = std::min(line.find_first_not_of(" \t", *at), line.size());
    *at = std::min(line.find_first_of(" \t", from), line.size());
    return line.substr(from, *at - from);
}

// The line without its line end.
std::string_view Text(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

namespace qvx::services {

bool CrontabLineIsCommand(std::string_view line, std::string_view cmd)
{
    line = Text(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') {
        return false;
    }
    // Five time fields (or one "@daily"-style one) and the user come before
    // the command; a NAME=value line has no command at all.
    size_t at = 0;
    const std::string_view first = Field(line, &at);
    const int before = !first.empty() && first[0] == '@' ? 1 : 5;
    std::string_view field = first;
    for (int i = 0; i <= before; ++i) {
        if (i > 0) {
            field = Field(line, &at);
        }
        if (field.empty() || field.find('=') != std::string_view::npos) {
            return false;
        }
    }
    // The command is everything after the blank that ends the user.
    return at + 1 < line.size() && line.substr(at + 1).find(cmd) != std::string_view::npos;
}

int CrontabLineGet(const char* szCmd, std::string* pLine)
{
    conf::FileLines lines;
    if (!lines.Open(TENV_CRONTAB)) {
        return -1;
    }
    while (lines.Next()) {
        if (CrontabLineIsCommand(lines.view(), szCmd)) {
            pLine->assign(Text(lines.view()));
            return 1;
        }
    }
    if (lines.Failed()) {
        TLIBC_LOG_ERR("reading %s failed", TENV_CRONTAB);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
}

int CrontabLineSet(const char* szCmd, const char* szLine)
{
    conf::Rewrite rw;
    if (rw.Open(TENV_CRONTAB) != 0) {
        return rw.Absent() ? (TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0) : -1;
    }
    // Found first, so that a crontab without the line is never written.
    conf::LineSource& lines = rw.in();
    long target = -1;
    for (long n = 0; target < 0 && lines.Next(); ++n) {
        target = CrontabLineIsCommand(lines.view(), szCmd) ? n : -1;
    }
    if (lines.Failed() || (target >= 0 && !lines.Rewind())) {
        TLIBC_LOG_ERR("reading %s failed", TENV_CRONTAB);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    if (target < 0) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), 0;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    lines.CopyTo(&rw.out());
    for (long n = 0; lines.Next(); ++n) {
        if (n == target) {
            lines.Drop();
            if (szLine != nullptr) {
                rw.out().Write(szLine, strlen(szLine));
                rw.out().Put('\n');
            }
        }
    }
    lines.CopyRest();
    return rw.Commit(TLIBC_ERR_READ) == 0 ? 1 : -1;
}

}  // namespace qvx::services
