/*
 * 1 when the name matches one of four fixed partitions, case ignored; 0 for null or any other
 * name.
 */
#include <strings.h>

#include "updater/image.h"

int UPDTIsFixedPartition(const char* pszPartName)
{
    static const char* const kFixed[] = {"tenvcfg", "vendor", "RedBoot Config", "FIS Directory"};
    if (pszPartName == nullptr) {
        return 0;
    }
    for (const char* name : kFixed) {
        if (strcasecmp(name, pszPartName) == 0) {
            return 1;
        }
    }
    return 0;
}
