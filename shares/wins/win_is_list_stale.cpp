#include <sys/stat.h>

#include <ctime>

#include "shares/win.h"

int TENVWinIsListStale(const char* szPath)
{
    struct stat st {};
    if (szPath == nullptr || stat(szPath, &st) != 0 || st.st_nlink == 0) {
        return 1;
    }
    // Unsigned: a modification time in the future is stale as well.
    const unsigned long age = static_cast<unsigned long>(time(nullptr)) - static_cast<unsigned long>(st.st_mtime);
    return age > 300 ? 1 : 0;
}
