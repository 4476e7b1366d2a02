// Opening a metadata stream: lock, header and attribute table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "core/err.h"
#include "ea_internal.h"

namespace {

void FreeEAS(TENV_EAS* p)
{
    for (int i = 0; i < p->capacity; i++) {
        free(p->pEntries[i].szName);
    }
    free(p->pEntries);
    if (p->lockState != TENV_EAS_UNLOCK) {
        TENVEASLockSet(p, TENV_EAS_UNLOCK);
    }
    free(p);
}

int BadFormat()
{
    TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
    return -1;
}

// Reads the table and checks that every field points inside the file: a
// stream is written back from these numbers, so a damaged one must never
// be trusted (it would read or write outside its values).
int ReadTable(TENV_EAS* p, uint64_t fileSize)
{
    TENV_EAS_HEADER& h = p->header;
    if (h.magic != TENV_EAS_MAGIC || h.version != TENV_EAS_VERSION) {
        return BadFormat();
    }
    if (EASAllocEntry(p, h.numAttrs == 0 ? 5 : h.numAttrs) != 0) {
        return -1;
    }
    uint64_t pos = TENV_EAS_HEADER_SIZE;
    for (int i = 0; i < h.numAttrs; i++) {
        unsigned char fixed[11];
        if (!ea::ReadAt(p->fd, fixed, sizeof fixed, pos)) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        TENV_EAS_ENTRY& e = p->pEntries[i];
        e.offset = ea::Get32(fixed);
        e.length = ea::Get32(fixed + 4);
        e.flags = ea::Get16(fixed + 8);
        e.nameLen = fixed[10];
        if (e.nameLen < 1 || pos + ea::EntrySize(e.nameLen) > fileSize) {
            return BadFormat();
        }
        e.szName = static_cast<char*>(malloc(e.nameLen));
        if (e.szName == nullptr) {
            TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
            return -1;
        }
        if (!ea::ReadAt(p->fd, e.szName, e.nameLen, pos + 11)) {
            TLIBC_ERR_SET(TLIBC_ERR_READ);
            return -1;
        }
        if (e.szName[e.nameLen - 1] != '\0' || strlen(e.szName) + 1 != e.nameLen) {
            return BadFormat();
        }
        pos += ea::EntrySize(e.nameLen);
    }
    if (h.dataStart != pos || uint64_t{h.dataStart} + h.dataLength > fileSize) {
        return BadFormat();
    }
    // The values follow each other in entry order and fill the data: the
    // writer moves them as one block, and a gap or an overlap would hand
    // another attribute's bytes to a value.
    uint64_t next = h.dataStart;
    for (int i = 0; i < h.numAttrs; i++) {
        const TENV_EAS_ENTRY& e = p->pEntries[i];
        if (e.offset != next) {
            return BadFormat();
        }
        next += e.length;
    }
    if (next != uint64_t{h.dataStart} + h.dataLength) {
        return BadFormat();
    }
    return 0;
}

}  // namespace

TENV_EAS* TENVEASOpen(int fd, int lockType)
{
    if (fd < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return nullptr;
    }
    TLIBC_CHECK_ARG(lockType == TENV_EAS_LOCK_READ || lockType == TENV_EAS_LOCK_WRITE, nullptr);
    auto* p = static_cast<TENV_EAS*>(calloc(1, sizeof(TENV_EAS)));
    if (p == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    p->fd = fd;
    p->lockState = TENV_EAS_UNLOCK;
    if (TENVEASLockSet(p, lockType) != 0) {
        free(p);
        return nullptr;
    }
    // A writer killed part-way left the stream to be finished first.
    if (!ea::StreamSettle(fd, lockType)) {
        FreeEAS(p);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        TLIBC_ERR_SET(TLIBC_ERR_STAT);
        FreeEAS(p);
        return nullptr;
    }
    if (st.st_size == 0) {
        ea::HeaderNew(&p->header);
        if (EASAllocEntry(p, 5) != 0) {
            FreeEAS(p);
            return nullptr;
        }
        return p;
    }
    // Every offset in the format is 32 bits wide.
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT);
        FreeEAS(p);
        return nullptr;
    }
    unsigned char head[TENV_EAS_HEADER_SIZE];
    if (!ea::ReadAt(fd, head, sizeof head, 0)) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        FreeEAS(p);
        return nullptr;
    }
    ea::HeaderDecode(head, &p->header);
    if (ReadTable(p, static_cast<uint64_t>(st.st_size)) != 0) {
        FreeEAS(p);
        return nullptr;
    }
    return p;
}
