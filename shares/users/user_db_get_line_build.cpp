/*
 * Builds a user table from szFile's lines through the shared line builder.
 */
#include "users_internal.h"

int UserDBGetLineBuild(TLIBBDB* pTable, const char* szFile, const char* szSep)
{
    return qvx::shares::LineBuild(pTable, szFile, szSep, 493, "user");
}
