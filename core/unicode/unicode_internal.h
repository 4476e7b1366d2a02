// Shared pieces of the UTF-8 functions: the collation locale, the collator and
// the UTF-16 conversions they all go through.
#pragma once

#include <unicode/ucol.h>
#include <unicode/ustring.h>

// The locale text in use ("" is ICU's root locale) through *locale, and its
// ICU name through *icuName when given. 1, or -1 with 0x2000 when the locale
// is not one of the supported ones.
int TLIBIUnicodeGetLocale(const char** locale, const char** icuName = nullptr);

// The process-wide collator, opened on first use and never closed.
UCollator* TLIBIUnicodeOpenCollator(void);

// Upper-cases src for the collation locale into the heap buffer *dest of
// capacity units, enlarging it once when ICU asks for more.
int TLIBIUnicodeUTF16StrUpper(const UChar* src, UChar** dest, int capacity);

// UTF-8 text to a fresh heap UTF-16 buffer of 2n + 1 units (n = strlen(src)).
// The units written through *length when given. NULL with 0x0200 or, for text
// that is not valid UTF-8, 0x8000.
namespace qvx::unicode {
UChar* UTF8ToUTF16(const char* src, int* length = nullptr);
}  // namespace qvx::unicode
