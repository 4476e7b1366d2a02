// The space meta status, "/tmp/space/space_meta.status": each space's
// description and reuse identifier, one section per space path:
//
//   [/dev/md2]
//   \t desc="..."
//   \t reuse_space_id="..."
//
// Rebuilt with the space map (TENVSpaceMapFileDump) from the space blocks and
// the pools' metadata; read without a lock, so it is only ever replaced whole.
#pragma once

#define SPACE_META_FILE "/tmp/space/space_meta.status"

// One space's meta record; a zero-filled heap record and list node.
struct SPACE_META {
    char szSpacePath[128];
    char szReuseSpaceId[128];
    char szDesc[512];
    SPACE_META* next;
};

// The criteria of TENVSpaceMetaEnum; a NULL or empty field matches any.
struct SPACE_META_FILTER {
    const char* szSpacePath;
    const char* szReuseSpaceId;
    const char* szDesc;
};

SPACE_META* TENVSpaceMetaAlloc();
// Appends at the tail; 0, or -1 (0x0D00) for NULL arguments.
int TENVSpaceMetaPush(SPACE_META** ppList, SPACE_META* pMeta);
// Frees every record of the list; NULL is allowed.
void TENVSpaceMetaListFree(SPACE_META* pList);
// Appends the records of the file's sections that match (every one without a
// filter); their number (0 without the file), or -1.
int TENVSpaceMetaEnum(const SPACE_META_FILTER* pFilter, SPACE_META** ppList);
// Appends the records of one space: 0, or -1 with 0x2200 when it has none,
// -1 on failure (0x0D00 for NULL arguments).
int TENVSpaceMetaGet(const char* szSpacePath, SPACE_META** ppList);
// Replaces the file with the list; 0 or -1.
int TENVSpaceMetaDump2File(const SPACE_META* pList);
