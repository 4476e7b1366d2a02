// The POSIX cksum CRC and the lines of a "checksum.tenv" list, computed here
// independently of the updater, for tests and the package builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvxtest {

// The CRC that POSIX cksum prints for data (the length folded in).
uint32_t PosixCksum(std::string_view data);

// The answer of "cksum FILE": "CRC LEN name".
std::string CksumAnswer(std::string_view data, const std::string& name);

// One file line of a checksum list for a regular file holding data, with the
// four-byte sample at sampleOffset (below the length; the updater's rule moves
// an offset too close to the end): "CRC SIZE NAME POSITION SUM".
std::string ChecksumListLine(const std::string& name, std::string_view data, uint32_t sampleOffset = 0);

// The trailer "# Tenvcksum SIZES POSITIONS SUMS" that closes the given file lines.
std::string ChecksumListTrailer(const std::vector<std::string>& lines);

}  // namespace qvxtest
