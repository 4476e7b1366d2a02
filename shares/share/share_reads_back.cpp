/*
 * Returns the text as is when TLIBCStrTrimSpace fails or leaves a copy of it unchanged; otherwise
 * returns it wrapped in double quotes.
 */
#include <string>
#include <string_view>

#include "core/str.h"
#include "share_internal.h"

namespace qvx::shares {

std::string ReadsBack(const char* text)
{
    std::string trimmed = text;
    if (TLIBCStrTrimSpace(trimmed.data(), nullptr) < 0 || trimmed.c_str() == std::string_view(text)) {
        return text;
    }
    return std::string("\"") + text + "\"";
}

}  // namespace qvx::shares
