// Moving an attribute's value to the end of the data, or removing it,
// while reading all values into the caller's buffer.
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "ea_internal.h"

int EASUpdateEntry(TENV_EAS* pEAS, int index, void* pBuf, size_t cbBuf, int remove)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TENV_EAS_HEADER& h = pEAS->header;
    if (index < 0 || index >= h.numAttrs) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    // A copy is taken because the shifting loop below overwrites this slot. Its offset and length
    // decide both the buffer layout and how far later values shift.
    TENV_EAS_ENTRY moved = pEAS->pEntries[index];
    // Removing needs room for every value except this one. For example, with dataLength 100 and
    // moved.length 30, it needs 70 when removing and 100 otherwise.
    size_t need = remove ? h.dataLength - moved.length : h.dataLength;
    if (pBuf == nullptr || cbBuf < need) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return -1;
    }
    auto* buf = static_cast<unsigned char*>(pBuf);
    uint32_t before = moved.offset - h.dataStart;
    // before and after are the data bytes ahead of and behind the value. With dataStart 200,
    // dataLength 100, offset 230 and length 30, this gives before 30 and after 40.
    uint32_t after = h.dataStart + h.dataLength - (moved.offset + moved.length);
    if ((before > 0 && !ea::ReadAt(pEAS->fd, buf, before, h.dataStart)) ||
        (after > 0 && !ea::ReadAt(pEAS->fd, buf + before, after, moved.offset + moved.length))) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    // The moved value goes last in the buffer, matching its new place at the end of the data.
    if (!remove && moved.length > 0 && !ea::ReadAt(pEAS->fd, buf + before + after, moved.length, moved.offset)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return -1;
    }
    int last = h.numAttrs - 1;
    bool wasLast = index == last;
    // Each later entry slides down one slot, and its value now starts moved.length bytes earlier.
    for (int i = index; i < last; i++) {
        pEAS->pEntries[i] = pEAS->pEntries[i + 1];
        pEAS->pEntries[i].offset -= moved.length;
    }
    if (remove) {
        // Removing also drops this entry's record from the table, so every value and dataStart
        // move EntrySize(nameLen) bytes earlier.
        uint32_t u = ea::EntrySize(moved.nameLen);
        for (int i = 0; i < last; i++) {
            pEAS->pEntries[i].offset -= u;
        }
        h.numAttrs--;
        h.dataLength -= moved.length;
        h.dataStart -= u;
        free(moved.szName);
        memset(&pEAS->pEntries[last], 0, sizeof(TENV_EAS_ENTRY));
        return 0;
    }
    if (!wasLast) {
        const TENV_EAS_ENTRY& prev = pEAS->pEntries[last - 1];
        // The value now follows the last one. When it already was last, nothing moved and its
        // offset stays.
        moved.offset = prev.offset + prev.length;
    }
    pEAS->pEntries[last] = moved;
    return 0;
}
