// Writing a stream's header and attribute table.
#include <cstring>

#include "core/err.h"
#include "ea_internal.h"

namespace ea {

void TableImage(TENV_EAS* pEAS, std::vector<unsigned char>* out)
{
    TENV_EAS_HEADER& h = pEAS->header;
    // The totals are derived from dataStart and dataLength before encoding, so the header always
    // matches the table and data being written.
    h.totalSize = h.dataStart + h.dataLength;
    h.entry1Length = h.totalSize - 50;
    h.entry2Offset = h.totalSize;
    h.entry2Length = 0;
    out->assign(TENV_EAS_HEADER_SIZE, 0);
    HeaderEncode(h, out->data());
    for (int i = 0; i < h.numAttrs; i++) {
        const TENV_EAS_ENTRY& e = pEAS->pEntries[i];
        const size_t at = out->size();
        // Each record follows the header: a 4-byte offset, a 4-byte length, 2-byte flags, a 1-byte
        // name length, then nameLen name bytes.
        out->resize(at + EntrySize(e.nameLen), 0);
        unsigned char* p = out->data() + at;
        Put32(p, e.offset);
        Put32(p + 4, e.length);
        Put16(p + 8, e.flags);
        p[10] = e.nameLen;
        memcpy(p + 11, e.szName, e.nameLen);
    }
}

}  // namespace ea

int EASWriteHeader(TENV_EAS* pEAS)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    std::vector<unsigned char> image;
    ea::TableImage(pEAS, &image);
    // Only the header and table are written, at offset 0. The values from dataStart on stay as
    // they are in the file.
    if (!ea::WriteAt(pEAS->fd, image.data(), image.size(), 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    return 0;
}
