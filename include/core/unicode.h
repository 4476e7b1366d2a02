// Case-insensitive handling of UTF-8 names (shares, users, groups) for every
// script, through ICU with the root collation locale.
#pragma once

int TLIBCUnicodeUTF8StrCaseCmp(const char* a, const char* b);
int TLIBCUnicodeUTF8StrUpper(const char* in, char* out, int cbOut);
int TLIBCUnicodeUTF8StrCountChar(const char* s);
