/*
 * Parses one port-list item, a single port or two ports around a separator, into an ordered low
 * and high pair; each end is trimmed and must pass the port string check before conversion.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "services/port_range.h"

namespace {

// One end, trimmed: a port 0 to 65535 in decimal digits.
int PortEnd(std::string text, unsigned* pPort)
{
    if (TLIBCStrTrimSpace(text.data(), nullptr) < 0) {
        return -1;
    }
    if (TENVServicePortStrCheck(text.c_str()) != 1) {
        return -1;
    }
    *pPort = static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
    return 0;
}

}  // namespace

namespace qvx::services {

int PortItemParse(const char* szItem, char sep, unsigned* pLo, unsigned* pHi)
{
    const char* mark = strchr(szItem, sep);
    unsigned a = 0;
    unsigned b = 0;
    // A lone port is a range of one: "80" gives 80 to 80, while "90:80" gives 80 to 90.
    if (mark == nullptr) {
        if (PortEnd(szItem, &a) < 0) {
            return -1;
        }
        b = a;
    } else if (PortEnd(std::string(szItem, static_cast<size_t>(mark - szItem)), &a) < 0 || PortEnd(mark + 1, &b) < 0) {
        return -1;
    }
    *pLo = a < b ? a : b;
    *pHi = a < b ? b : a;
    return 0;
}

}  // namespace qvx::services
