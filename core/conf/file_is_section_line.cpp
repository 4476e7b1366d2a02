/*
 * Recognizes section header lines, with '[' first and ']' last once trailing white space is cut,
 * and matches their names exactly. The C entry points bound a line by len or by its first NUL,
 * whichever comes first.
 */
#include <cstring>

#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"

namespace qvx::conf {

// White space as the POSIX locale's isspace has it.
static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static std::string_view TrimEndSpace(std::string_view s)
{
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsHeader(std::string_view line)
{
    line = TrimEndSpace(line);
    return !line.empty() && line.front() == '[' && line.back() == ']';
}

bool HeaderNames(std::string_view line, std::string_view section)
{
    line = TrimEndSpace(line);
    // For section "net", the line "[net] \n" trims to "[net]", whose size 5 equals 3 + 2. Blanks
    // inside the brackets make "[ net ]" fail.
    return line.size() == section.size() + 2 && line.front() == '[' && line.back() == ']' &&
           line.substr(1, section.size()) == section;
}

}  // namespace qvx::conf

int TLIBCFileIsSectionLine(const char* szLine, int len)
{
    if (szLine == nullptr || len <= 0) {
        // A null line or len <= 0 gives 0 without setting an error code.
        return 0;
    }
    return qvx::conf::IsHeader({szLine, strnlen(szLine, static_cast<size_t>(len))}) ? 1 : 0;
}

int TLIBCFileMatchSection(const char* szLine, int len, const char* szSection)
{
    if (szLine == nullptr || szSection == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        // Unlike a bad len, a null argument sets an error code and returns -1.
        return -1;
    }
    if (len <= 0) {
        return 0;
    }
    return qvx::conf::HeaderNames({szLine, strnlen(szLine, static_cast<size_t>(len))}, szSection) ? 1 : 0;
}
