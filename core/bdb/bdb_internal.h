// Helpers shared by the database functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bdb/db185.h"
#include "core/bdb.h"

namespace qvx::bdb {

enum class Op { Get, Put, Del, Seq, Close };

// Logs "errno=%d/%m, db->OP failed." for the errno of the failed call and
// sets the code it maps to (none for some closes) at the caller's place;
// returns -1.
int Fail(Op op, int err, const char* file, int line);

// The bookkeeping values: one 32-bit little-endian integer.
int IntSet(TLIBBDB* db, const char* key, int cbKey, int value);
int IntGet(TLIBBDB* db, const char* key, int cbKey, int* value);

inline bool Usable(const TLIBBDB* db) { return db != nullptr && db->pDb != nullptr; }

}  // namespace qvx::bdb

#define QVX_BDB_FAIL(op) qvx::bdb::Fail((op), errno, __FILE_NAME__, __LINE__)

// Fills a {data, size} pair; 0x0D00 for NULL data.
int TLIBIBdbDbtSet(DBT* dbt, const void* data, size_t size);

// Copies a returned pair into the caller's growable buffer, unscrambling
// when asked.
int TLIBIBdbDbtCopyOut(const DBT* src, void** buf, size_t* cbBuf, bool decode);

// The value scrambler: the same call scrambles and unscrambles.
int TLIBIBdbDbtEncode(const void* in, size_t len, void* out, size_t outLen);
