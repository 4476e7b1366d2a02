/*
 * Sorts a share name into a class code. Names beginning "satashare" or "usbshare", or exactly
 * "satabackup" or "usbbackup", are checked first. Next, any other name gets 0x08 when
 * TLIBCConfMaxDisksGet returns 0. Then reserved words and names holding a stray '@' get 0x02,
 * names of services the defaults file enables get 0x01, and the rest get 0. Service support is
 * read lazily through gKeys, which caches each key's answer for the life of the process.
 */
#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "core/conf.h"
#include "core/info.h"
#include "shares/share.h"

namespace {

// A support key of the defaults, read once per process: -1 not yet read.
struct SupportKey {
    const char* key;
    int yes;
};

SupportKey gKeys[] = {
    {"supportweb", -1}, {"supportmediaservice", -1}, {"supportitunes", -1}, {"supportphoto", -1},
    {"netbkp", -1},     {"supportsurveillance", -1},
};

bool Supported(const char* key)
{
    for (SupportKey& k : gKeys) {
        if (strcmp(k.key, key) != 0) {
            continue;
        }
        // The first lookup of a key reads the defaults file and caches the result, so a later edit
        // to that file is not seen by this process; any value other than "yes" in any case counts
        // as unsupported.
        if (k.yes < 0) {
            char value[8] = "";
            TLIBCFileGetKeyValue(TLIBC_INFO_DEFAULTS_FILE, key, value, sizeof(value), 0);
            k.yes = strcasecmp(value, "yes") == 0 ? 1 : 0;
        }
        return k.yes == 1;
    }
    // A key missing from gKeys is never supported.
    return false;
}

bool Begins(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool IsServiceName(const char* name)
{
    const struct {
        const char* name;
        const char* key;
        const char* orKey;
    } services[] = {
        {"web", "supportweb", nullptr},
        {"music", "supportmediaservice", "supportitunes"},
        {"video", "supportmediaservice", nullptr},
        {"photo", "supportphoto", nullptr},
        {"NetBackup", "netbkp", nullptr},
        {"surveillance", "supportsurveillance", nullptr},
    };
    for (const auto& s : services) {
        if (strcmp(name, s.name) == 0) {
            // "music" is supported when either the media-service key or the iTunes key says yes.
            return Supported(s.key) || (s.orKey != nullptr && Supported(s.orKey));
        }
    }
    return false;
}

}  // namespace

int SHAREINameClassGet(const char* szName)
{
    if (szName == nullptr) {
        return -1;
    }
    if (Begins(szName, "satashare") || strcmp(szName, "satabackup") == 0) {
        return 0x12;
    }
    if (Begins(szName, "usbshare") || strcmp(szName, "usbbackup") == 0) {
        return 0x0A;
    }
    if (TLIBCConfMaxDisksGet() == 0) {
        return 0x08;
    }
    const size_t len = strlen(szName);
    // Only a name that both starts and ends with '@' counts, such as "@x@" with len 3; a lone "@"
    // has len 1, so it falls to the '@' check below and gets 0x02.
    const bool atWord = len >= 2 && szName[0] == '@' && szName[len - 1] == '@';
    for (const char* reserved : {"home", "homes", "printers", "global", "lost+found", ".", ".."}) {
        if (strcmp(szName, reserved) == 0) {
            return 0x02;
        }
    }
    // Any other '@', as in "a@b", puts the name in the reserved class.
    if (strchr(szName, '@') != nullptr && !atWord) {
        return 0x02;
    }
    return IsServiceName(szName) ? 0x01 : 0;
}
