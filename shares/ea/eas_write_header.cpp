// Writing a stream's header and attribute table.
#include <cstring>

#include "core/err.h"
#include "ea_internal.h"

int EASWriteHeader(TENV_EAS* pEAS)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TENV_EAS_HEADER& h = pEAS->header;
    h.totalSize = h.dataStart + h.dataLength;
    h.entry1Length = h.totalSize - 50;
    h.entry2Offset = h.totalSize;
    h.entry2Length = 0;
    unsigned char head[TENV_EAS_HEADER_SIZE];
    ea::HeaderEncode(h, head);
    if (!ea::WriteAt(pEAS->fd, head, sizeof head, 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    // Entries are gathered so a table of many small names costs few writes.
    unsigned char buf[1024];
    size_t used = 0;
    uint64_t off = TENV_EAS_HEADER_SIZE;
    for (int i = 0; i < h.numAttrs; i++) {
        const TENV_EAS_ENTRY& e = pEAS->pEntries[i];
        uint32_t size = ea::EntrySize(e.nameLen);
        if (used + size > sizeof buf) {
            if (!ea::WriteAt(pEAS->fd, buf, used, off)) {
                TLIBC_ERR_SET(TLIBC_ERR_WRITE);
                return -1;
            }
            off += used;
            used = 0;
        }
        unsigned char* p = buf + used;
        memset(p, 0, size);
        ea::Put32(p, e.offset);
        ea::Put32(p + 4, e.length);
        ea::Put16(p + 8, e.flags);
        p[10] = e.nameLen;
        memcpy(p + 11, e.szName, e.nameLen);
        used += size;
    }
    if (used > 0 && !ea::WriteAt(pEAS->fd, buf, used, off)) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}
