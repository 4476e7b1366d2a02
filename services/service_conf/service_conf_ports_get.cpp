/*
 * Parses a port text such as "80,81:85/tcp" into a linked list of port nodes.
 * TENVServiceConfPortsGet splits off the protocol text after '/', converts it with
 * TENVServiceProtocolParse, then splits the port text on commas and passes each item to
 * PortItemAdd. PortItemAdd checks the item and pushes one node. Because nodes are pushed at the
 * head, the list holds the items in reverse order.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "service_conf_internal.h"
#include "services/service_conf.h"

// One trimmed item ("80" or "81:85") as a node at the head of *ppList.
static int PortItemAdd(char* item, int direction, int protocol, TENV_SERVICE_CONF_PORT** ppList)
{
    if (TLIBCStrTrimSpace(item, nullptr) < 0) {
        return -1;
    }
    TENV_SERVICE_CONF_PORT port{};
    port.direction = direction;
    port.protocol = protocol;
    // A colon makes a range node (kind 1); a single port keeps kind 0 and last 0 from the zero
    // initialisation.
    char* colon = strchr(item, ':');
    if (colon != nullptr) {
        *colon = '\0';
        const char* last = colon + 1;
        if (TENVServicePortStrCheck(item) != 1 || TENVServicePortStrCheck(last) != 1) {
            return -1;
        }
        port.kind = 1;
        port.first = static_cast<unsigned>(strtoul(item, nullptr, 10));
        // Kept as written: a range given backwards is printed smaller end first.
        port.last = static_cast<unsigned>(strtoul(last, nullptr, 10));
    } else {
        if (TENVServicePortStrCheck(item) != 1) {
            return -1;
        }
        port.first = static_cast<unsigned>(strtoul(item, nullptr, 10));
    }
    return SERVICEIPortNodePush(&port, ppList);
}

int TENVServiceConfPortsGet(const char* szValue, int direction, TENV_SERVICE_CONF_PORT** ppList)
{
    // *ppList must be empty on entry; the result replaces it instead of being appended.
    TLIBC_CHECK_ARG(szValue != nullptr && (direction == 0 || direction == 1) && ppList != nullptr && *ppList == nullptr,
                    -1);
    // Parsing writes NULs into the text, so it works on a copy and leaves szValue unchanged.
    std::string copy(szValue);
    char* ports = copy.data();
    char* protocols = nullptr;
    if (char* slash = strchr(ports, '/')) {
        *slash = '\0';
        protocols = slash + 1;
        if (TLIBCStrTrimSpace(protocols, nullptr) < 0) {
            return -1;
        }
    }
    if (TLIBCStrTrimSpace(ports, nullptr) < 0) {
        return -1;
    }
    int protocol = TENVServiceProtocolParse(protocols);
    if (protocol < 0) {
        return -1;
    }
    if (ports[0] == '\0') {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TENV_SERVICE_CONF_PORT* list = nullptr;
    char* cursor = ports;
    while (char* item = TLIBCStrSepNonEmpty(&cursor, ",")) {
        if (PortItemAdd(item, direction, protocol, &list) < 0) {
            // Any bad item frees every node parsed so far, and *ppList stays null.
            TENVServicePortInfoFree(list);
            return -1;
        }
    }
    // Reached when the port text gave no item at all.
    if (list == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    *ppList = list;
    return 0;
}
