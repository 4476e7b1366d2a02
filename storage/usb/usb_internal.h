// What the USB and external-disk readers share: stdio line reading (the
// kernel's text files, which the sim serves through fopen) and the first
// token of a device-table line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

#include "qvx/line_reader.h"

namespace qvx::storage {

using LineReader = qvx::LineReader;

// The device name of a "/tmp/usbtab" or "/tmp/satatab" line: its first token
// (blanks, '=', tabs and newlines separate).
inline std::string_view UsbTableName(const char* szLine)
{
    std::string_view line(szLine);
    size_t from = line.find_first_not_of(" =\t\n");
    if (from == std::string_view::npos) {
        return {};
    }
    size_t to = line.find_first_of(" =\t\n", from);
    return line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

}  // namespace qvx::storage
