#include <cstring>

#include "core/proc.h"
#include "run/run_internal.h"

namespace qvx {

std::string ShellWord(const char* value)
{
    // An empty value escapes to nothing, which the shell would drop as a word.
    if (value == nullptr || *value == '\0') {
        return "''";
    }
    // Each byte takes at most three bytes escaped (a newline becomes '\n').
    std::string out(strlen(value) * 3 + 1, '\0');
    TLIBCProcShellEscape(value, out.data(), static_cast<int>(out.size()));
    out.resize(strlen(out.c_str()));
    return out;
}

}  // namespace qvx
