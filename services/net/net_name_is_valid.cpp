/*
 * Checks a name of 1 to 15 characters drawn from letters, digits, '.', '-' and '_', rejecting '.'
 * and '..'.
 */
#include <cstring>

#include "services/network.h"

namespace qvx::services {

bool NetNameIsValid(const char* szName)
{
    if (szName == nullptr) {
        return false;
    }
    // Counting stops at 16, so any longer name gives 16 and fails without its full length being
    // read.
    size_t n = strnlen(szName, 16);
    if (n == 0 || n > 15 || strcmp(szName, ".") == 0 || strcmp(szName, "..") == 0) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = szName[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace qvx::services
