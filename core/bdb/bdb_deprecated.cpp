#include "bdb/bdb_internal.h"

// Set by callers to force a rebuild; stored with its NUL.
static const char kDeprecatedKey[] = "#TENV@DEPRECATED";

int TLIBCBdbDeprecatedSet(TLIBBDB* db, int value)
{
    return qvx::bdb::IntSet(db, kDeprecatedKey, sizeof(kDeprecatedKey), value);
}

int TLIBCBdbDeprecatedGet(TLIBBDB* db)
{
    int value = 0;
    if (qvx::bdb::IntGet(db, kDeprecatedKey, sizeof(kDeprecatedKey), &value) != 0) {
        return -1;
    }
    return value;
}
