// The table construction shared by the string scrambler and the database
// value scrambler: each keeps its own key material, so their tables differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx {

struct ScrambleKey {
    const char* password;  // 9 characters
    const char* salt;      // traditional crypt salt from "./0-9A-Za-z"
    uint32_t seed;
};

struct ScrambleTables {
    uint8_t p[256];  // permutation
    uint8_t i[256];  // its inverse
    uint8_t r[256];  // pairing: r[r[x]] == x
};

// Derives the tables from the key; false (errno set) when crypt fails.
bool ScrambleTablesBuild(const ScrambleKey& key, ScrambleTables* t);

// out[k] for in[k]; applying it twice gives the input back. in and out may be equal.
void ScrambleBytes(const ScrambleTables& t, const uint8_t* in, size_t len, uint8_t* out);

}  // namespace qvx

#include "qvx/raii.h"

namespace qvx {

// The zeroed scratch buffer of the text forms, len + 1 bytes, once outSize
// has been checked against need: NULL with 0x0100 or 0x0200.
Malloced<char> CryptSzScratch(size_t len, size_t outSize, size_t need);

}  // namespace qvx
