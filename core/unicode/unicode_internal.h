// Shared pieces of the UTF-8 functions: ICU, the collation locale, the
// collator and the UTF-16 conversions they all go through.
#pragma once

#include <unicode/ucol.h>
#include <unicode/ustring.h>

namespace qvx::unicode {

// The ICU functions these routines call. ICU (two libraries and ~30 MB of
// data) is loaded on the first call that needs it, not at every start of a
// program that links this library.
struct Icu {
    decltype(&u_errorName) errorName = nullptr;
    decltype(&u_strFromUTF8) strFromUTF8 = nullptr;
    decltype(&u_strToUTF8) strToUTF8 = nullptr;
    decltype(&u_strToUpper) strToUpper = nullptr;
    decltype(&u_strToLower) strToLower = nullptr;
    decltype(&u_countChar32) countChar32 = nullptr;
    decltype(&ucol_open) colOpen = nullptr;
    decltype(&ucol_strcoll) colStrcoll = nullptr;
};

// ICU's functions, loaded on the first call and kept. NULL with 0x0900 when
// its libraries cannot be loaded (logged once, with the loader's reason).
const Icu* LoadIcu();

}  // namespace qvx::unicode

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
