// AppleDouble files as clients write them, for the metadata tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

// An AppleDouble header and nothing else.
inline std::string AppleDoubleHead(uint32_t magic)
{
    std::string b(26, '\0');
    for (int i = 0; i < 4; i++) {
        b[i] = static_cast<char>(magic >> (24 - 8 * i));
    }
    b[5] = 0x02;
    return b;
}

// An AppleDouble file: header, descriptors {id, offset, length} as given
// (offset 0: the next free byte, where data goes), then the data.
struct AdEntry {
    uint32_t id;
    std::string data;
    uint32_t offset = 0;
    uint32_t length = UINT32_MAX;  // the data's
};
inline std::string AppleDouble(const std::vector<AdEntry>& entries, uint32_t version = 0x00020000,
                               const std::string& filler = "Mac OS X        ")
{
    std::string b = AppleDoubleHead(0x00051607);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            b[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    put32(4, version);
    b.replace(8, 16, filler);
    b[25] = static_cast<char>(entries.size());
    b.resize(26 + 12 * entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const AdEntry& e = entries[i];
        put32(26 + 12 * i, e.id);
        put32(30 + 12 * i, e.offset != 0 ? e.offset : static_cast<uint32_t>(b.size()));
        put32(34 + 12 * i, e.length != UINT32_MAX ? e.length : static_cast<uint32_t>(e.data.size()));
        b += e.data;
    }
    return b;
}

}  // namespace qvxtest
