#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/err.h"
#include "core/str.h"
#include "qvx/le.h"
#include "share_internal.h"

// The packed value is the appliance's 32-bit record, whatever this host's
// pointer size: a zero word, thirteen little-endian words (the six strings
// as offsets from the first of them), then the string area.

namespace {

constexpr size_t kWords = 13;
constexpr size_t kHeader = kWords * 4;  // the header as the appliance lays it out
constexpr size_t kLead = 4;             // the zero word before it

char** Fields(TENV_SHARE* s)
{
    static_assert(offsetof(TENV_SHARE, szROList) == 5 * sizeof(char*));
    return &s->szName;
}

const char* const* Fields(const TENV_SHARE* s) { return &s->szName; }

}  // namespace

void* TENVShareDBPack(const TENV_SHARE* pShare)
{
    TLIBC_CHECK_ARG(nullptr != pShare, nullptr);
    TLIBC_CHECK_ARG(static_cast<int>(sizeof(TENV_SHARE)) < pShare->cbSize && pShare->cbSize <= pShare->cbAlloc,
                    nullptr);
    // The strings lie between the header and cbSize, in a fresh record and
    // in one a getter filled alike.
    const char* area = reinterpret_cast<const char*>(pShare) + sizeof(TENV_SHARE);
    const size_t n = static_cast<size_t>(pShare->cbSize) - sizeof(TENV_SHARE);
    const char* const* fields = Fields(pShare);
    for (int i = 0; i < 6; i++) {
        TLIBC_CHECK_ARG(fields[i] >= area && fields[i] < area + n, nullptr);
    }
    TLIBC_CHECK_ARG(area[n - 1] == '\0', nullptr);
    const size_t total = kLead + kHeader + n;
    auto* out = static_cast<unsigned char*>(malloc(total));
    if (out == nullptr) {
        syslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed.\n", __FILE_NAME__, __LINE__, errno);
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        return nullptr;
    }
    uint32_t words[kWords];
    for (int i = 0; i < 6; i++) {
        words[i] = static_cast<uint32_t>(kHeader + static_cast<size_t>(fields[i] - area));
    }
    words[6] = static_cast<uint32_t>(pShare->fType);
    words[7] = static_cast<uint32_t>(pShare->browseable);
    words[8] = static_cast<uint32_t>(pShare->ftpFlags);
    words[9] = pShare->flags;
    words[10] = static_cast<uint32_t>(total);
    words[11] = static_cast<uint32_t>(kHeader + n);
    words[12] = static_cast<uint32_t>(pShare->lenEncKey);
    qvx::le::Put32(out, 0);
    for (size_t i = 0; i < kWords; i++) {
        qvx::le::Put32(out + kLead + 4 * i, words[i]);
    }
    memcpy(out + kLead + kHeader, area, n);
    return out;
}

int TENVShareDBUnPack(const void* pPacked, size_t cbPacked, TENV_SHARE** ppShare)
{
    TLIBC_CHECK_ARG(nullptr != pPacked && nullptr != ppShare, -1);
    const auto* in = static_cast<const unsigned char*>(pPacked);
    // A value is used only once it proves well formed: a damaged cache file
    // must not send pointers outside the record.
    if (cbPacked <= kLead + kHeader || qvx::le::Get32(in + kLead + 40) != cbPacked) {
        TLIBC_LOG_ERR("bad share value, size %zu", cbPacked);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
    }
    const size_t n = cbPacked - kLead - kHeader;
    const unsigned char* area = in + kLead + kHeader;
    size_t offs[6];
    for (int i = 0; i < 6; i++) {
        const uint32_t off = qvx::le::Get32(in + kLead + 4 * static_cast<size_t>(i));
        if (off < kHeader || off - kHeader >= n ||
            memchr(area + (off - kHeader), '\0', n - (off - kHeader)) == nullptr) {
            TLIBC_LOG_ERR("bad share value, field %d at %u", i, off);
            return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
        }
        offs[i] = off - kHeader;
    }
    void* block = *ppShare;
    size_t cbAlloc = *ppShare != nullptr ? static_cast<size_t>((*ppShare)->cbAlloc) : 0;
    if (TLIBCCheckAndRealloc(&block, &cbAlloc, sizeof(TENV_SHARE) + n) != 0) {
        TLIBC_LOG_ERR("TLIBCCheckAndRealloc failed. tenverr=0x%04X", TLIBCErrGet());
        *ppShare = nullptr;  // the old block went with the failed growth
        return -1;
    }
    auto* share = static_cast<TENV_SHARE*>(block);
    char* dst = reinterpret_cast<char*>(share) + sizeof(TENV_SHARE);
    memcpy(dst, area, n);
    char** fields = Fields(share);
    for (int i = 0; i < 6; i++) {
        fields[i] = dst + offs[i];
    }
    share->fType = static_cast<int>(qvx::le::Get32(in + kLead + 24));
    share->browseable = static_cast<int>(qvx::le::Get32(in + kLead + 28));
    share->ftpFlags = static_cast<int>(qvx::le::Get32(in + kLead + 32));
    share->flags = qvx::le::Get32(in + kLead + 36);
    share->cbAlloc = static_cast<int>(cbAlloc);
    share->cbSize = static_cast<int>(sizeof(TENV_SHARE) + n);
    share->lenEncKey = static_cast<int>(qvx::le::Get32(in + kLead + 48));
    *ppShare = share;
    return 0;
}
