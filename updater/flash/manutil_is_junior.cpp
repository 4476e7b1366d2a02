#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/conf.h"
#include "qvx/raii.h"
#include "updater/flash.h"

int TENVManUtilIsJunior(void)
{
    char unique[100] = "";
    int n = TLIBCFileGetKeyValue("/etc.defaults/tenvinfo.conf", "unique", unique, sizeof(unique), 0);
    // n counts the closing NUL; a value of fewer than six characters names no model.
    if (n < 7) {
        return 0;
    }
    std::string_view value(unique);
    if (value.starts_with("sdkdebug") || value.ends_with("_junior")) {
        return 1;
    }

    qvx::File fp(fopen("/proc/sys/kernel/tenv_hw_version", "r"));
    char line[100] = "";
    if (!fp || fgets(line, sizeof(line), fp.get()) == nullptr || line[0] == '\0') {
        return 0;
    }
    // The kernel ends the line with a newline; its last character is dropped as such.
    std::string_view hw(line, strlen(line) - 1);
    return hw.size() >= 2 && hw.ends_with("-j") ? 1 : 0;
}
