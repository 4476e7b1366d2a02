// The pool metadata area: a small key/value store a storage pool keeps in its
// own volume group, the logical volume "tenv_vg_reserved_area". It maps the
// names of the pool's logical volumes to what they carry ("volume_..." keys
// hold a volume's description, "iscsi_%d" keys the LUN it serves).
//
// Layout (integers 4 bytes big-endian):
//   0    magic "TENVARIX_POOL_META_SUPER_BLOCK" [64], NUL-padded
//   64   version, 1
//   68   number of live slots
//   72   slots of 2048 bytes: key [1024], value [1024], each NUL-terminated
//        inside its field. A key "@deleted" marks a free slot, reused first.
// A scan reads slots from the descriptor's position and stops once it has
// seen as many live slots as the header counts.
#pragma once

#include <cstdint>

#include "core/szhash.h"

#define SPACE_POOL_META_AREA_NAME "tenv_vg_reserved_area"
#define SPACE_POOL_META_MAGIC "TENVARIX_POOL_META_SUPER_BLOCK"
#define SPACE_POOL_META_DELETED "@deleted"

enum : int {
    SPACE_POOL_META_VERSION = 1,
    SPACE_POOL_META_HEADER_SIZE = 72,
    SPACE_POOL_META_FIELD_SIZE = 1024,  // a key or a value, with its terminating NUL
    SPACE_POOL_META_RDONLY = 0,         // open modes
    SPACE_POOL_META_RDWR = 2,
};

// The header as it is in memory (integers in host order).
struct SpacePoolMetaHeader {
    char szMagic[64];
    uint32_t version;
    uint32_t count;  // live slots
};

struct SPACE_POOL_META_OP {
    int fd;  // -1 when closed
    char szPath[257];
    SpacePoolMetaHeader header;
};

// The operations on an open area, each starting at the descriptor's position.
struct SpacePoolMetaOps {
    // 0 added; -1 with 0x2100 when the key is live; -1 on failure.
    int (*add)(SPACE_POOL_META_OP* pOp, const char* szKey, const char* szValue);
    // 1 and the value (cut to cbBuf), 0 when absent, -1 on failure.
    int (*getByKey)(SPACE_POOL_META_OP* pOp, const char* szKey, char* szBuf, int cbBuf);
    // 1 and the key of the first live slot holding the value, 0 when absent.
    int (*getByValue)(SPACE_POOL_META_OP* pOp, const char* szValue, char* szBuf, int cbBuf);
    // 1 replaced, 0 absent, -1 on failure.
    int (*update)(SPACE_POOL_META_OP* pOp, const char* szKey, const char* szValue);
    // 1 deleted, 0 absent, -1 on failure.
    int (*del)(SPACE_POOL_META_OP* pOp, const char* szKey);
    // Every live pair into *ppHash; 0 or -1.
    int (*enumerate)(SPACE_POOL_META_OP* pOp, TLIBSZHASH** ppHash);
};

extern const SpacePoolMetaOps gSpacePoolMetaOpsV1;

// Which slot TENVSpacePoolMetaGet looks for: by key when set, else by value.
struct SpacePoolMetaSelector {
    const char* szKey;
    const char* szValue;
};

// Opens "<VG path>/tenv_vg_reserved_area" (mode 0 or 2), reads and checks
// the header and fills the operations of its version; 0 or -1.
int TENVSpacePoolMetaOpen(const char* szVGPath, int mode, SPACE_POOL_META_OP* pOp, SpacePoolMetaOps* pOps);
int TENVSpacePoolMetaHeaderRead(int fd, SpacePoolMetaHeader* pHeader);
// Writes the header image at the current position; 0 or -1.
int TENVSpacePoolMetaHeaderSet(SPACE_POOL_META_OP* pOp);
// 1 found (copied into szBuf), 0 absent, -1 failure.
int TENVSpacePoolMetaGet(const char* szVGPath, const SpacePoolMetaSelector* pSelector, char* szBuf, int cbBuf);
int TENVSpacePoolMetaEnum(const char* szVGPath, TLIBSZHASH** ppHash);
// 0 deleted or absent, -1 failure.
int TENVSpacePoolMetaDelete(const char* szVGPath, const char* szKey);
