/*
 * Tells whether text parses as an IPv4 or IPv6 address, returning AF_INET, AF_INET6 or 0.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include "services/network.h"

int NETIIpFamilyGet(const char* szText)
{
    if (szText == nullptr) {
        return 0;
    }
    // Sized for IPv6, so an IPv4 result fits too.
    unsigned char addr[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, szText, addr) == 1) {
        return AF_INET;
    }
    if (inet_pton(AF_INET6, szText, addr) == 1) {
        return AF_INET6;
    }
    return 0;
}
