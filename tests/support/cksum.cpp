/*
 * Computes the CRC that POSIX cksum prints and builds checksum-list lines and their trailer from
 * it. PosixCksum feeds each data byte through a table-driven CRC, then the length bytes, then
 * inverts the register. CksumAnswer and ChecksumListLine both format that CRC, and
 * ChecksumListTrailer reads back the numeric fields of lines that ChecksumListLine produced and
 * adds them up.
 */
#include "cksum.h"

#include <array>
#include <sstream>

namespace qvxtest {

namespace {

// CRC-32 with the polynomial 0x04C11DB7, most significant bit first.
const std::array<uint32_t, 256>& CrcTable()
{
    // Built once, on first use; entry i is the register after byte i has been shifted through
    // eight steps of the polynomial.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) {
                c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// The top byte of the register, xored with b, picks the table entry; the register shifts left by
// eight.
uint32_t CrcByte(uint32_t crc, unsigned char b) { return (crc << 8) ^ CrcTable()[((crc >> 24) ^ b) & 0xFF]; }

}  // namespace

uint32_t PosixCksum(std::string_view data)
{
    uint32_t crc = 0;
    for (unsigned char b : data) {
        crc = CrcByte(crc, b);
    }
    // The length goes in least significant byte first and only as many bytes as it needs: 300
    // (0x12C) feeds 0x2C and then 0x01, and an empty input feeds no length bytes.
    for (uint64_t len = data.size(); len != 0; len >>= 8) {
        crc = CrcByte(crc, static_cast<unsigned char>(len & 0xFF));
    }
    return ~crc;
}

std::string CksumAnswer(std::string_view data, const std::string& name)
{
    return std::to_string(PosixCksum(data)) + " " + std::to_string(data.size()) + " " + name;
}

std::string ChecksumListLine(const std::string& name, std::string_view data, uint32_t sampleOffset)
{
    uint32_t size = static_cast<uint32_t>(data.size());
    uint32_t offset = sampleOffset;
    uint32_t sum = 2767;  // the fixed sum of an empty file
    if (size != 0) {
        if (offset + 4 > size) {
            // Traced: size 10, offset 8 gives 4 (bytes 4..7); size 5, offset 3 gives 1 (bytes
            // 1..4); size 2, offset 5 gives 1, and the loop below stops at the end, so only byte 1
            // is summed.
            offset = offset > 3 ? offset - 4 : (size <= 3 ? 0 : size - 4);
        }
        sum = 0;
        for (uint32_t i = offset; i < offset + 4 && i < size; ++i) {
            sum += static_cast<unsigned char>(data[i]);
        }
    }
    std::ostringstream line;
    // The position field adds the requested sampleOffset, not the moved offset; all sums here are
    // uint32_t and wrap.
    line << PosixCksum(data) << ' ' << size << ' ' << name << ' ' << size + sampleOffset << ' ' << sum;
    return line.str();
}

std::string ChecksumListTrailer(const std::vector<std::string>& lines)
{
    uint32_t sizes = 0, positions = 0, sums = 0;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string crc, name;
        uint32_t size = 0, position = 0, sum = 0;
        in >> crc >> size >> name >> position >> sum;
        sizes += size;
        positions += position;
        sums += sum;
    }
    return "# Tenvcksum " + std::to_string(sizes) + " " + std::to_string(positions) + " " + std::to_string(sums);
}

}  // namespace qvxtest
