/*
 * Releases one FS_INFO record, such as those FSInfoGetAll allocates with calloc.
 */
#include <cstdlib>

#include "storage/fs.h"

void FSInfoFree(FS_INFO* pInfo) { free(pInfo); }
