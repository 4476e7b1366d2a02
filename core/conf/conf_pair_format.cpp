/*
 * Formats one key/value line with the caller's printf format, either straight into the free room
 * of a Writer's block or, when it does not fit there, into a string the Writer then takes; the
 * nonliteral-format warning is silenced only around these two functions.
 */
#include <cstdarg>

#include "conf/conf_internal.h"

namespace qvx::conf {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

int WritePair(Writer& out, const char* format, const char* key, const char* value)
{
    if (out.err_ != 0) {
        return -1;
    }
    // Straight into the block when the line fits what is left of it.
    size_t room = out.cap_ - out.len_;
    int n = snprintf(out.buf_.get() + out.len_, room, format, key, value);
    if (n < 0) {
        return -1;
    }
    // snprintf's n leaves out the NUL, so n equal to room means the last byte was cut for the
    // terminator: only n below room is a whole line.
    if (static_cast<size_t>(n) < room) {
        out.len_ += static_cast<size_t>(n);
        return n;
    }
    std::string line;
    if (!FormatPair(format, key, value, line)) {
        return -1;
    }
    out.Write(line);
    return n;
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
