// The operations on a version-1 pool metadata area. Each one reads slots from
// the descriptor's position; the writers put the data on the device before
// they report success.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "core/err.h"
#include "qvx/io.h"
#include "storage/err.h"
#include "storage/pool_meta.h"

namespace {

constexpr size_t kField = SPACE_POOL_META_FIELD_SIZE;

struct Slot {
    char key[kField];
    char value[kField];
    off_t start;
};

enum class Visit { kGoOn, kStop };

// Reads live and free slots until the header's number of live slots was
// seen or the visitor stops. 1 stopped (slot holds the one it stopped at),
// 0 all live slots seen, -1 read failure. *pEnd: where the slot after the
// last one read starts; *pFree: the first free slot met, or -1.
int Scan(SPACE_POOL_META_OP* pOp, Slot* slot, const std::function<Visit(const Slot&)>& visit, off_t* pEnd = nullptr,
         off_t* pFree = nullptr)
{
    off_t at = lseek(pOp->fd, 0, SEEK_CUR);
    if (at < 0) {
        TLIBC_LOG_ERR("failed to read meta from %s ", pOp->szPath);
        return -1;
    }
    if (pFree != nullptr) {
        *pFree = -1;
    }
    uint32_t live = 0;
    int result = 0;
    while (live < pOp->header.count) {
        if (qvx::ReadFull(pOp->fd, slot->key, kField) != kField ||
            qvx::ReadFull(pOp->fd, slot->value, kField) != kField) {
            TLIBC_LOG_ERR("failed to read meta from %s ", pOp->szPath);
            return -1;
        }
        // The area may hold anything: each text ends inside its field.
        slot->key[kField - 1] = '\0';
        slot->value[kField - 1] = '\0';
        slot->start = at;
        at += static_cast<off_t>(2 * kField);
        if (strcmp(slot->key, SPACE_POOL_META_DELETED) == 0) {
            if (pFree != nullptr && *pFree < 0) {
                *pFree = slot->start;
            }
            continue;
        }
        ++live;
        if (visit(*slot) == Visit::kStop) {
            result = 1;
            break;
        }
    }
    if (pEnd != nullptr) {
        *pEnd = at;
    }
    return result;
}

// A key or value that fits its field with its NUL; anything longer is
// refused rather than cut.
bool Fits(const char* text) { return strnlen(text, kField) < kField; }

bool WriteField(int fd, const char* text)
{
    char field[kField] = {};
    memcpy(field, text, strlen(text));
    return qvx::WriteAll(fd, field, kField);
}

// Rewrites the header at offset 0 and puts everything on the device.
int Commit(SPACE_POOL_META_OP* pOp)
{
    if (lseek(pOp->fd, 0, SEEK_SET) != 0 || TENVSpacePoolMetaHeaderSet(pOp) != 0 || fsync(pOp->fd) != 0) {
        TLIBC_LOG_ERR("failed to set meta header");
        return -1;
    }
    return 0;
}

// The live slot whose key is szKey: 1 found, 0 absent, -1 failure.
int FindKey(SPACE_POOL_META_OP* pOp, const char* szKey, Slot* slot)
{
    return Scan(pOp, slot, [szKey](const Slot& s) { return strcmp(s.key, szKey) == 0 ? Visit::kStop : Visit::kGoOn; });
}

int Add(SPACE_POOL_META_OP* pOp, const char* szKey, const char* szValue)
{
    if (pOp == nullptr || szKey == nullptr || szValue == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // A slot keyed by the free-slot marker would be counted live but read as
    // free, and scans would then run one slot past the last one written.
    if (!Fits(szKey) || !Fits(szValue) || strcmp(szKey, SPACE_POOL_META_DELETED) == 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    off_t end = 0;
    off_t freeAt = -1;
    int r = Scan(
        pOp, &slot, [szKey](const Slot& s) { return strcmp(s.key, szKey) == 0 ? Visit::kStop : Visit::kGoOn; }, &end,
        &freeAt);
    if (r < 0) {
        return -1;
    }
    if (r == 1) {
        return TLIBC_ERR_SET(TENV_ERR_POOL_META_EXISTS), -1;
    }
    off_t at = freeAt >= 0 ? freeAt : end;
    if (lseek(pOp->fd, at, SEEK_SET) != at) {
        TLIBC_LOG_ERR("failed to lseek meta (%s,%s)", szKey, szValue);
        return -1;
    }
    if (!WriteField(pOp->fd, szKey) || !WriteField(pOp->fd, szValue)) {
        TLIBC_LOG_ERR("failed to write meta (%s,%s)", szKey, szValue);
        return -1;
    }
    ++pOp->header.count;
    return Commit(pOp);
}

int GetByKey(SPACE_POOL_META_OP* pOp, const char* szKey, char* szBuf, int cbBuf)
{
    if (pOp == nullptr || szKey == nullptr || szBuf == nullptr || cbBuf <= 0 || !Fits(szKey)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    int r = FindKey(pOp, szKey, &slot);
    if (r == 1) {
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", slot.value);
    }
    return r;
}

int GetByValue(SPACE_POOL_META_OP* pOp, const char* szValue, char* szBuf, int cbBuf)
{
    if (pOp == nullptr || szValue == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    if (!Fits(szValue)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    int r = Scan(pOp, &slot,
                 [szValue](const Slot& s) { return strcmp(s.value, szValue) == 0 ? Visit::kStop : Visit::kGoOn; });
    if (r == 1) {
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", slot.key);
    }
    return r;
}

int Update(SPACE_POOL_META_OP* pOp, const char* szKey, const char* szValue)
{
    if (pOp == nullptr || szKey == nullptr || szValue == nullptr || !Fits(szKey) || !Fits(szValue)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    int r = FindKey(pOp, szKey, &slot);
    if (r != 1) {
        return r;
    }
    off_t at = slot.start + static_cast<off_t>(kField);
    if (lseek(pOp->fd, at, SEEK_SET) != at) {
        TLIBC_LOG_ERR("failed to lseek meta (%s,%s)", szKey, szValue);
        return -1;
    }
    if (!WriteField(pOp->fd, szValue) || fsync(pOp->fd) != 0) {
        TLIBC_LOG_ERR("failed to write meta (%s,%s)", szKey, szValue);
        return -1;
    }
    return 1;
}

int Delete(SPACE_POOL_META_OP* pOp, const char* szKey)
{
    if (pOp == nullptr || szKey == nullptr || !Fits(szKey)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    int r = FindKey(pOp, szKey, &slot);
    if (r != 1) {
        return r;
    }
    if (lseek(pOp->fd, slot.start, SEEK_SET) != slot.start) {
        TLIBC_LOG_ERR("failed to lseek meta (key: %s)", szKey);
        return -1;
    }
    if (!WriteField(pOp->fd, SPACE_POOL_META_DELETED)) {
        TLIBC_LOG_ERR("failed to delete meta (%s)", szKey);
        return -1;
    }
    --pOp->header.count;
    return Commit(pOp) == 0 ? 1 : -1;
}

int Enumerate(SPACE_POOL_META_OP* pOp, TLIBSZHASH** ppHash)
{
    if (pOp == nullptr || ppHash == nullptr || *ppHash == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    Slot slot;
    bool failed = false;
    int r = Scan(pOp, &slot, [&](const Slot& s) {
        if (TLIBCSzHashSetValue(ppHash, s.key, s.value) < 0) {
            failed = true;
            return Visit::kStop;
        }
        return Visit::kGoOn;
    });
    return r < 0 || failed ? -1 : 0;
}

}  // namespace

const SpacePoolMetaOps gSpacePoolMetaOpsV1 = {Add, GetByKey, GetByValue, Update, Delete, Enumerate};
