// Writing bytes into one attribute of a write-locked stream.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/err.h"
#include "ea_internal.h"

namespace {

struct Buffer {
    unsigned char* p = nullptr;
    ~Buffer() { free(p); }
};

bool Alloc(Buffer* b, uint64_t size)
{
    void* p = realloc(b->p, static_cast<size_t>(size) + 1);
    if (p == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return false;
    }
    b->p = static_cast<unsigned char*>(p);
    return true;
}

// Every offset in the format is 32 bits wide: a stream that would pass
// 4 GiB cannot be written.
bool Fits(uint64_t total)
{
    if (total > UINT32_MAX) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return false;
    }
    return true;
}

}  // namespace

int TENVEASWrite(TENV_EAS* pEAS, const char* szName, const void* pValue, size_t cbValue, size_t pos, int flags)
{
    TLIBC_CHECK_ARG(nullptr != pEAS, -1);
    TLIBC_CHECK_ARG(nullptr != szName, -1);
    // The name length is one byte on disk, its NUL included.
    TLIBC_CHECK_ARG(strlen(szName) < 255, -1);
    if (pEAS->lockState != TENV_EAS_LOCK_WRITE) {
        TLIBC_ERR_SET(TLIBC_ERR_PERM);
        return -1;
    }
    if (pValue == nullptr && cbValue != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TENV_EAS_HEADER& h = pEAS->header;
    // What the stream holds on disk: the table in memory goes back to it when
    // the write fails, so that the next write starts from the same place.
    const TENV_EAS_HEADER before = h;
    const std::vector<TENV_EAS_ENTRY> entries(pEAS->pEntries, pEAS->pEntries + h.numAttrs);
    int idx = -1;
    for (int i = h.numAttrs - 1; i >= 0; i--) {
        if (strcmp(pEAS->pEntries[i].szName, szName) == 0) {
            idx = i;
            break;
        }
    }
    uint64_t want = uint64_t{pos} + cbValue;
    Buffer data;
    if (idx < 0) {
        if (flags & TENV_EAS_MUST_EXIST) {
            errno = ENOENT;
            return -1;
        }
        uint32_t nameLen = static_cast<uint32_t>(strlen(szName)) + 1;
        uint32_t u = ea::EntrySize(nameLen);
        if (!Fits(uint64_t{h.dataStart} + h.dataLength + u + want) || !Alloc(&data, uint64_t{h.dataLength} + want)) {
            return -1;
        }
        if (h.numAttrs == pEAS->capacity && EASAllocEntry(pEAS, 0) != 0) {
            return -1;
        }
        if (h.dataLength > 0 && !ea::ReadAt(pEAS->fd, data.p, h.dataLength, h.dataStart)) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        char* name = strdup(szName);
        if (name == nullptr) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        memset(data.p + h.dataLength, 0, pos);
        if (cbValue > 0) {
            memcpy(data.p + h.dataLength + pos, pValue, cbValue);
        }
        for (int i = 0; i < h.numAttrs; i++) {
            pEAS->pEntries[i].offset += u;
        }
        TENV_EAS_ENTRY& e = pEAS->pEntries[h.numAttrs];
        e.offset = h.dataStart + h.dataLength + u;
        e.length = static_cast<uint32_t>(want);
        e.flags = 0;
        e.nameLen = static_cast<uint8_t>(nameLen);
        e.szName = name;
        h.numAttrs++;
        h.dataStart += u;
        h.dataLength += static_cast<uint32_t>(want);
    } else {
        if (!(flags & TENV_EAS_REPLACE)) {
            if (cbValue == 0) {
                return 0;
            }
            errno = EEXIST;
            return -1;
        }
        const TENV_EAS_ENTRY& old = pEAS->pEntries[idx];
        uint64_t grow = want > old.length ? want - old.length : 0;
        if (!Fits(uint64_t{h.dataStart} + h.dataLength + grow) || !Alloc(&data, uint64_t{h.dataLength} + grow)) {
            return -1;
        }
        if (EASUpdateEntry(pEAS, idx, data.p, h.dataLength, 0) != 0) {
            return -1;
        }
        TENV_EAS_ENTRY& e = pEAS->pEntries[h.numAttrs - 1];
        memset(data.p + h.dataLength, 0, static_cast<size_t>(grow));
        e.length += static_cast<uint32_t>(grow);
        h.dataLength += static_cast<uint32_t>(grow);
        if (cbValue > 0) {
            memcpy(data.p + (h.dataLength - e.length) + pos, pValue, cbValue);
        }
    }
    // The whole stream anew, never its header alone: readers take the file's
    // size as the stream's end, and a kill or a full volume part-way must
    // leave it readable.
    if (ea::StreamReplace(pEAS, data.p, h.dataLength) != 0) {
        if (h.numAttrs > before.numAttrs) {
            free(pEAS->pEntries[h.numAttrs - 1].szName);
        }
        std::copy(entries.begin(), entries.end(), pEAS->pEntries);
        for (int i = before.numAttrs; i < h.numAttrs; i++) {
            memset(&pEAS->pEntries[i], 0, sizeof(TENV_EAS_ENTRY));
        }
        h = before;
        return -1;
    }
    return static_cast<int>(cbValue);
}
