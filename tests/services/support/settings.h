// The settings and defaults that the service tests start from.
#pragma once

#include <gtest/gtest.h>

#include "core/conf.h"

namespace qvxtest {

// key="value" into "/etc/tenvinfo.conf".
inline void Setting(const char* key, const char* value)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_FILE, key, value, "%s=\"%s\"\n"), 1);
}

// key="value" into "/etc.defaults/tenvinfo.conf".
inline void Default(const char* key, const char* value)
{
    ASSERT_EQ(TLIBCFileSetKeyValue(TLIBC_INFO_DEFAULTS_FILE, key, value, "%s=\"%s\"\n"), 1);
}

}  // namespace qvxtest
