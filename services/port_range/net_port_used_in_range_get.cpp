/*
 * Collects the distinct local ports within given bounds from the kernel's IPv4 and IPv6 TCP or UDP
 * socket tables. The entry point takes the array's capacity in *pCount, resets it to 0, and has
 * TableRead append to the same array for both tables, so a port listed in both is stored once and
 * the capacity covers the pair.
 */
#include <cerrno>
#include <cstdio>

#include "core/err.h"
#include "qvx/raii.h"
#include "services/port_range.h"

namespace {

bool Stored(const int* pPorts, int count, int port)
{
    for (int i = 0; i < count; ++i) {
        if (pPorts[i] == port) {
            return true;
        }
    }
    return false;
}

// The local ports of one socket table within the bounds, each once, while
// the array has room.
void TableRead(const char* szPath, int* pPorts, int capacity, int* pCount, int lowest, int highest)
{
    qvx::File fp(fopen(szPath, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("Fail to open [%s], errno=[%d/%m]", szPath, errno);
        return;
    }
    char line[1024];
    while (fgets(line, sizeof(line), fp.get()) != nullptr) {
        unsigned port = 0;
        // The port follows the hex local address and is read as hex, so "0: 0100007F:0016" gives
        // 22; the header line fails to match and is skipped.
        if (sscanf(line, "%*d: %*64[0-9A-Fa-f]:%X", &port) != 1) {
            continue;
        }
        const int p = static_cast<int>(port);
        if (port <= 0xFFFF && p >= lowest && p <= highest && *pCount < capacity && !Stored(pPorts, *pCount, p)) {
            pPorts[(*pCount)++] = p;
        }
    }
}

}  // namespace

int TENVNetPortUsedInRangeGet(int* pPorts, int* pCount, int lowest, int highest, int bTcp)
{
    TLIBC_CHECK_ARG(pPorts != nullptr && pCount != nullptr && *pCount >= 0, -1);
    const int capacity = *pCount;
    *pCount = 0;
    const char* const tables[2] = {bTcp == 1 ? "/proc/net/tcp" : "/proc/net/udp",
                                   bTcp == 1 ? "/proc/net/tcp6" : "/proc/net/udp6"};
    for (const char* table : tables) {
        TableRead(table, pPorts, capacity, pCount, lowest, highest);
    }
    return 0;
}
