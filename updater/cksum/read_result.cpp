/*
 * Compares the cksum program's answer with a list line's CRC and size. Only the first two fields
 * of the first line count, as exact text, so "12 34 name" matches "12" and "34".
 */
#include <string_view>

#include "cksum/fields.h"
#include "updater/cksum.h"

int CKSUMIReadResult(const char* answer, const char* crc, const char* size)
{
    if (answer == nullptr || crc == nullptr || size == nullptr) {
        return CKSUM_ERR_MISMATCH;
    }
    std::string_view line(answer);
    line = line.substr(0, line.find('\n'));
    if (line.empty()) {
        return CKSUM_ERR_MISMATCH;
    }
    std::string_view gotCrc = cksum::NextField(line, 15);
    std::string_view gotSize = cksum::NextField(line, 15);
    if (gotCrc != crc || gotSize != size) {
        return CKSUM_ERR_MISMATCH;
    }
    return 0;
}
