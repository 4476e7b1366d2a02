#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "services/eventlog.h"

namespace {

// Event code to message, for the life of the process; a key missing from its
// section is kept with the empty text so that it is not looked for again.
TLIBSZHASH* g_cache;

// Reads the section into the cache; false when the file has no such section.
bool LoadSection(const char* path, const char* section)
{
    qvx::SzHash fresh(2048);
    if (!fresh || TLIBCFileGetSection(path, section, fresh.addr()) <= 0) {
        return false;
    }
    qvx::SzList keys(512);
    if (!keys || TLIBCSzHashEnumKey(fresh.get(), keys.addr()) < 0) {
        return false;
    }
    for (int i = 0; i < keys.get()->nItem; ++i) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        TLIBCSzHashSetValue(&g_cache, key, TLIBCSzHashGetValue(fresh.get(), key));
    }
    return true;
}

}  // namespace

char* TENVLogEventTextGet(int eventCode, const char* szLanguage, const char* szText1, const char* szText2,
                          const char* szText3, const char* szText4)
{
    // The language names a folder: nothing that could climb out of it.
    TLIBC_CHECK_ARG(szLanguage != nullptr && *szLanguage != '\0' && strchr(szLanguage, '/') == nullptr &&
                        strcmp(szLanguage, "..") != 0 && strcmp(szLanguage, ".") != 0,
                    nullptr);
    char path[128];
    if (snprintf(path, sizeof(path), "%s%s/events", TENV_EVENT_TEXT_DIR, szLanguage) >=
        static_cast<int>(sizeof(path))) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return nullptr;
    }
    // Printed as 32-bit unsigned: codes with the top bit set stay 8 digits.
    char key[16];
    char section[16];
    snprintf(key, sizeof(key), "%X", static_cast<unsigned>(eventCode));
    snprintf(section, sizeof(section), "%X", static_cast<unsigned>(eventCode) & 0xFFF00000u);
    if (g_cache == nullptr && (g_cache = TLIBCSzHashAlloc(2048)) == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    const char* message = TLIBCSzHashGetValue(g_cache, key);
    if (message == nullptr) {
        if (!LoadSection(path, section)) {
            syslog(LOG_ERR, "section %s not found in %s", section, path);
            return nullptr;
        }
        message = TLIBCSzHashGetValue(g_cache, key);
        if (message == nullptr) {
            TLIBCSzHashSetValue(&g_cache, key, "");
            syslog(LOG_ERR, "event %s not found in %s", key, section);
            return nullptr;
        }
    }
    if (*message == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND);
        return nullptr;
    }
    const char* texts[] = {szText1, szText2, szText3, szText4};
    std::string out;
    for (const char* p = message; *p != '\0'; ++p) {
        if (p[0] == '@' && p[1] >= '1' && p[1] <= '4') {
            const char* text = texts[p[1] - '1'];
            if (text != nullptr && *text != '\0') {
                out += text;
                ++p;
                continue;
            }
        }
        out += *p;
    }
    char* result = strdup(out.c_str());
    if (result == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
    }
    return result;
}
