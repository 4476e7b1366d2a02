#include <cstdarg>

#include "conf/conf_internal.h"

namespace qvx::conf {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

int WritePair(FILE* out, const char* format, const char* key, const char* value)
{
    return fprintf(out, format, key, value);
}

bool FormatPair(const char* format, const char* key, const char* value, std::string& line)
{
    int n = snprintf(nullptr, 0, format, key, value);
    if (n < 0) {
        return false;
    }
    line.resize(static_cast<size_t>(n) + 1);
    snprintf(line.data(), line.size(), format, key, value);
    line.resize(static_cast<size_t>(n));
    return true;
}

#pragma GCC diagnostic pop

}  // namespace qvx::conf
