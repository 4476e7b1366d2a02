// Field reading shared by the checksum-list verifier, the boot-device
// install that gathers the list's lines for its files, and the check of the
// cksum program's answer.
#pragma once

#include <cstddef>
#include <string_view>

namespace cksum {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next field of a line: blanks (space, tab) are skipped, then the field
// runs to a blank, a newline or the end, or stops after max characters (the
// rest then starts the next field). Empty when the line has no more fields.
inline std::string_view NextField(std::string_view& rest, size_t max)
{
    size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) {
        ++i;
    }
    size_t start = i;
    while (i < rest.size() && i - start < max && !IsBlank(rest[i]) && rest[i] != '\n' && rest[i] != '\0') {
        ++i;
    }
    std::string_view field = rest.substr(start, i - start);
    rest.remove_prefix(i);
    return field;
}

// The five fields of a file line of the list: CRC, size, name, sample
// position, sample sum. Whoever asks what file a line is for reads it here,
// as the verifier does (a field missing is empty).
struct FileLine {
    std::string_view crc, size, name, position, sample;
};

inline FileLine SplitFileLine(std::string_view line)
{
    FileLine f;
    f.crc = NextField(line, 15);
    f.size = NextField(line, 15);
    f.name = NextField(line, 255);
    f.position = NextField(line, 15);
    f.sample = NextField(line, 15);
    return f;
}

}  // namespace cksum
