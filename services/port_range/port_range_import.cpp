/*
 * Parses comma-separated items such as "80,8000:8080" into ranges and adds each to the list. On a
 * bad item or a failed add it stops and returns -1.
 */
#include <string>

#include "core/err.h"
#include "core/str.h"
#include "services/port_range.h"

int TLIBPortRangeImport(TENV_PORT_RANGE_LIST* pList, const char* szText)
{
    if (pList == nullptr || szText == nullptr) {
        TLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    std::string text(szText);
    char* cursor = text.data();
    while (char* item = TLIBCStrSepNonEmpty(&cursor, ",")) {
        TENV_SERVICE_CONF_PORT node{};
        // A number outside 0..65535 would be stored cut to some other port.
        if (qvx::services::PortItemParse(item, ':', &node.first, &node.last) < 0) {
            TLIBC_LOG_ERR("Bad parameters.");
            // Items added before the failure stay in the list.
            return -1;
        }
        node.kind = node.first != node.last ? 1 : 0;
        if (TLIBPortRangeAdd(pList, &node) < 0) {
            TLIBC_LOG_ERR("Failed to TLIBPortRangeAdd().");
            return -1;
        }
    }
    return 0;
}
