#include "qvx/mount_table.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string_view>

#include "qvx/line_reader.h"
#include "qvx/raii.h"

namespace qvx {

namespace {

// The kernel writes a blank, tab, line feed or backslash inside a field as a
// backslash and three octal digits ("\040"); any other backslash stands.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The first four fields of a table line (device, mount point, type,
// options); false when the line has fewer.
bool SplitLine(std::string_view line, std::string_view (&fields)[4])
{
    size_t n = 0;
    size_t at = 0;
    while (n < 4) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return false;
        }
        size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields[n++] = line.substr(at, end - at);
        at = end;
    }
    return true;
}

}  // namespace

bool ReadMountTable(std::vector<MountEntry>* entries, const char* table)
{
    qvx::File fp(fopen(table, "re"));
    if (!fp) {
        return false;
    }
    // Lines are read whole, however long: a mount point of thousands of
    // characters (more again with its blanks written as "\040") that were
    // cut would lose its type, and a removal that asked first would find it
    // "not mounted" and walk into it.
    qvx::LineReader lines(fp.get());
    std::string_view line;
    try {
        while (lines.Next(&line)) {
            if (line.find_first_not_of(" \t") == std::string_view::npos) {
                continue;
            }
            std::string_view f[4];
            if (!SplitLine(line, f)) {
                // A line that cannot be read may be any mount: no answer
                // built on the rest of the table can say "not mounted".
                errno = EBADMSG;
                return false;
            }
            entries->push_back({Unescape(f[0]), Unescape(f[1]), Unescape(f[2]), Unescape(f[3])});
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    if (ferror(fp.get())) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace qvx
