// Helpers shared by the database functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bdb/db185.h"
#include "core/bdb.h"

enum class TLIBIBdbOp { Get, Put, Del, Seq, Close };

// Logs "errno=%d/%m, db->OP failed." for the errno of the failed call and
// sets the code it maps to (none for some closes); returns -1.
int TLIBIBdbFail(TLIBIBdbOp op, int err, const char* file, int line);
#define TLIBI_BDB_FAIL(op) TLIBIBdbFail((op), errno, __FILE_NAME__, __LINE__)

// Fills a {data, size} pair; 0x0D00 for NULL data.
int TLIBIBdbDbtSet(DBT* dbt, const void* data, size_t size);

// Copies a returned pair into the caller's growable buffer, unscrambling
// when asked.
int TLIBIBdbDbtCopyOut(const DBT* src, void** buf, size_t* cbBuf, bool decode);

// The value scrambler: the same call scrambles and unscrambles.
int TLIBIBdbDbtEncode(const void* in, size_t len, void* out, size_t outLen);

// The bookkeeping values: one 32-bit little-endian integer.
int TLIBIBdbIntSet(TLIBBDB* db, const char* key, int cbKey, int value);
int TLIBIBdbIntGet(TLIBBDB* db, const char* key, int cbKey, int* value);

inline bool TLIBIBdbUsable(const TLIBBDB* db) { return db != nullptr && db->pDb != nullptr; }
