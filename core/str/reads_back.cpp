#include <string>
#include <string_view>

#include "core/str.h"
#include "qvx/line_value.h"

namespace qvx {

bool ReadsBackBare(std::string_view text)
{
    std::string trimmed(text);
    // A NUL inside would end the value for every reader.
    return trimmed.find('\0') == std::string::npos && TLIBCStrTrimSpace(trimmed.data(), nullptr) >= 0 &&
           trimmed.c_str() == text;
}

std::string ReadsBack(std::string_view text)
{
    if (ReadsBackBare(text)) {
        return std::string(text);
    }
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace qvx
