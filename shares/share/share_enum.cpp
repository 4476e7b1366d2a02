/*
 * Enumerates share names into the caller's list through TENVShareDBEnumInternal, with Filter as
 * the per-record test. TENVShareEnum validates the type bits, then runs the enumeration under the
 * shared lock through WithShareDb. Filter classifies each record by its path and encryption flags:
 * 0 as soon as a kind named in type matches, 1 otherwise.
 */
#include <cstring>

#include "core/err.h"
#include "share_internal.h"
#include "storage/volume_path.h"

namespace {

bool Begins(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The USB share of a volume is its share folder: the path is the volume's.
bool IsUsbShare(const char* path)
{
    // The prefix test runs first, so the volume path parse is done only for paths under
    // /volumeUSB.
    if (!Begins(path, "/volumeUSB")) {
        return false;
    }
    VOL_PATH_INFO info{};
    // A path in a subfolder of the volume parses but differs from szVolPath, so it is not a USB
    // share.
    return TENVVolumePathParse(path, &info) == 0 && strcmp(info.szVolPath, path) == 0;
}

int Filter(const TENV_SHARE* s, int type)
{
    const unsigned enc = s->flags & TENV_SHARE_ENC_MASK;
    const bool usb = IsUsbShare(s->szPath);
    const bool sata = Begins(s->szPath, "/volumeSATA");
    // INTERNAL matches a path that is neither USB nor SATA, and only when the ENC_UNLOCKED bit is
    // clear.
    if ((type & TENV_SHARE_ENUM_INTERNAL) != 0 && !usb && !sata && (s->flags & TENV_SHARE_ENC_UNLOCKED) == 0) {
        return 0;
    }
    if (((type & TENV_SHARE_ENUM_USB) != 0 && usb) || ((type & TENV_SHARE_ENUM_SATA) != 0 && sata)) {
        return 0;
    }
    // enc is the masked value, so LOCKED and UNLOCKED are compared as whole states, not as single
    // bits.
    if ((type & TENV_SHARE_ENUM_LOCKED) != 0 && enc == TENV_SHARE_ENC_LOCKED) {
        return 0;
    }
    if ((type & TENV_SHARE_ENUM_UNLOCKED) != 0 && enc == TENV_SHARE_ENC_UNLOCKED) {
        return 0;
    }
    return 1;
}

}  // namespace

int TENVShareEnum(TLIBSZLIST** ppList, int type)
{
    TLIBC_CHECK_ARG(nullptr != ppList && nullptr != *ppList, -1);
    // A type of 0, or one with any bit outside TENV_SHARE_ENUM_ALL, is refused with -1.
    TLIBC_CHECK_ARG(0 != (type & TENV_SHARE_ENUM_ALL) && 0 == (type & ~TENV_SHARE_ENUM_ALL), -1);
    const TENV_SHARE_ENUM_OPS ops = {nullptr, Filter, nullptr};
    return qvx::shares::WithShareDb(
        [&](TENV_SHARE_DB* db) { return TENVShareDBEnumInternal(db, ppList, &ops, nullptr, type); });
}
