// Whether a name is one of the directories the system hides from shares.
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "core/err.h"
#include "shares/ea.h"

int TENVEAIsHiddenDir(const char* szName)
{
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    const char* name = szName;
    if (name[0] == '/') {
        const char* slash = strrchr(name, '/');
        name = slash + 1;
    }
    if (name[0] != '@' && name[0] != '.') {
        return 0;
    }
    for (const char* hidden : {"@eaDir", "@tmp", ".TenvarixWorkingDirectory"}) {
        if (strcasecmp(name, hidden) == 0) {
            return 1;
        }
    }
    return 0;
}
