/*
 * Supplies the two sort orders: byte order, and the UTF-8 case-insensitive comparison.
 */
#include <cstring>

#include "core/unicode.h"
#include "szlist_internal.h"

int TLIBISzListCmp(const char* a, const char* b) { return strcmp(a, b); }

int TLIBISzListCaseCmp(const char* a, const char* b) { return TLIBCUnicodeUTF8StrCaseCmp(a, b); }
