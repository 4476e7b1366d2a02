// What the FTP and SFTP functions share.
#pragma once

#include <strings.h>

#include "core/szhash.h"

namespace qvx::services {

// A settings value, or nullptr when absent or empty.
inline const char* SettingOf(const TLIBSZHASH* pSettings, const char* szKey)
{
    const char* v = TLIBCSzHashGetValue(pSettings, szKey);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

inline int SettingIsYes(const TLIBSZHASH* pSettings, const char* szKey)
{
    const char* v = SettingOf(pSettings, szKey);
    return v != nullptr && strcasecmp(v, "yes") == 0 ? 1 : 0;
}

}  // namespace qvx::services
