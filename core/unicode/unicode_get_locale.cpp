#include <cstring>

#include "core/err.h"
#include "unicode_internal.h"

// The collation locale of this system: ICU's root locale.
static const char* const g_locale = "";
static bool g_localeChecked = false;

namespace {
struct SupportedLocale {
    const char* name;     // the name the system's settings use
    const char* icuName;  // what ICU calls it today
};
}  // namespace

// The two locales with a collation variant used names that ICU no longer
// understands; they map to ICU's keyword form.
static const SupportedLocale g_supported[] = {
    {"", ""},
    {"de_DE", "de_DE"},
    {"en_US", "en_US"},
    {"es_ES", "es_ES"},
    {"fr_FR", "fr_FR"},
    {"it_IT", "it_IT"},
    {"ja_JP", "ja_JP"},
    {"ko_KR", "ko_KR"},
    {"pt_BR", "pt_BR"},
    {"zh__PINYIN", "zh@collation=pinyin"},
    {"zh_TW_STROKE", "zh_TW@collation=stroke"},
};

static const char* IcuNameOf(const char* locale)
{
    for (const SupportedLocale& s : g_supported) {
        if (strcmp(s.name, locale) == 0) {
            return s.icuName;
        }
    }
    return nullptr;
}

int TLIBIUnicodeGetLocale(const char** locale, const char** icuName)
{
    const char* icu = IcuNameOf(g_locale);
    if (!g_localeChecked) {
        if (icu == nullptr) {
            TLIBC_LOG_ERR("collation locale [%s] is not supported", g_locale);
            TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
            return -1;
        }
        g_localeChecked = true;
    }
    if (locale != nullptr) {
        *locale = g_locale;
    }
    if (icuName != nullptr) {
        *icuName = icu;
    }
    return 1;
}
