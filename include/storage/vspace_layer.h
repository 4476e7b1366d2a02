// The layer status file: which virtual layers (high availability, snapshot
// origin, flash cache) are stacked on each space, and on which devices.
//
// "/tmp/vspace_layer.status" holds one line per space that has layers,
// KEY="ENTRY": the key is the space's UUID (TENVSpaceUUIDGet); the entry is
// "SPACE:<device>", then "<layer>:<device>" for each layer present, bottom
// to top, then "REFERENCE:<volume path>", joined by commas. An item's name
// ends at its first ':'. Readers take a shared flock on
// "/tmp/vspace_layer.lock", writers an exclusive one; after each change the
// file is copied to "/etc/space/vspace_layer.conf".
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/szhash.h"

struct SPACE_INFO;

// Layer type bits.
enum : int32_t {
    VSPACE_TYPE_FCACHE = 1,
    VSPACE_TYPE_SNAPSHOT_ORG = 2,
    VSPACE_TYPE_HA = 4,
    VSPACE_TYPE_ALL = 7,
};

struct VSpaceLayerName {
    int32_t type;
    const char* szName;
};

// The layer types in stacking order, bottom to top: the order of the items of
// an entry, of the framework's layer table, and the rule for the top device.
inline constexpr VSpaceLayerName kVSpaceLayerOrder[] = {
    {VSPACE_TYPE_HA, "HA"},
    {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG"},
    {VSPACE_TYPE_FCACHE, "FCACHE"},
};

inline constexpr char kVSpaceLayerStatusFile[] = "/tmp/vspace_layer.status";
inline constexpr char kVSpaceLayerLockFile[] = "/tmp/vspace_layer.lock";
inline constexpr char kVSpaceLayerArchiveFile[] = "/etc/space/vspace_layer.conf";

// Items of an entry that are no layer.
inline constexpr char kVSpaceItemSpace[] = "SPACE";
inline constexpr char kVSpaceItemReference[] = "REFERENCE";
// The key readers add to a layer hash: the line's key.
inline constexpr char kVSpaceItemUUID[] = "UUID";

// Lock kinds.
enum : int {
    VSPACE_LAYER_LOCK_SHARED = 1,
    VSPACE_LAYER_LOCK_EXCLUSIVE = 2,
};

// One item of an entry; a list node.
struct VSPACE_LAYER_ENTRY {
    int32_t type;  // the layer's type bit; -1 for SPACE, REFERENCE and unknown names
    char* szName;
    char* szValue;
    VSPACE_LAYER_ENTRY* next;
};

// Which line TENVVSpaceLayerGet reads: by its key when set, else the first
// whose SPACE item is the space path.
struct VSPACE_LAYER_SELECTOR {
    const char* szKey;
    const char* szSpacePath;
};

// Which line TENVVSpaceLayerPathGet reads: by its REFERENCE when set, else by
// its SPACE item.
struct VSPACE_LAYER_PATH_SELECTOR {
    const char* szReference;
    const char* szSpacePath;
};

// The flock of the lock file (kind VSPACE_LAYER_LOCK_*), tried 201 times 50 ms
// apart; the open lock file is the handle. 0, or -1 (0x0400, 0x0900, 0x0D00).
int TENVVSpaceLayerLock(int kind, FILE** ppHandle);
// Releases and closes the handle and clears it; an empty handle is ignored.
void TENVVSpaceLayerUnlock(FILE** ppHandle);
// The status file opened with an fopen mode under the exclusive lock, or NULL
// (0x0900; the lock is released then).
FILE* TENVVSpaceLayerOpen(FILE** ppHandle, const char* szMode);
// Closes the stream, archives the file when it was open for writing, and
// releases the lock; 0, or -1 when the archive failed.
int TENVVSpaceLayerClose(FILE* fp, FILE** ppHandle);
// Copies the status file to the archive; 0 or -1.
int TENVVSpaceLayerFileArchive(void);

// Splits an entry into the hash (*ppHash must be a hash when ppHash is given)
// and, when ppList is given, into a new list handed out only when every item
// parsed. 0, or -1 (0x0D00; 0x4000 an item without ':', which ends the
// parsing with the earlier items in the hash).
int TENVVSpaceLayerEntryParse(const char* szEntry, TLIBSZHASH** ppHash, VSPACE_LAYER_ENTRY** ppList);
// Frees a list from TENVVSpaceLayerEntryParse; NULL is allowed.
void TENVVSpaceLayerEntryFree(VSPACE_LAYER_ENTRY* pList);
// The entry of a layer hash (SPACE, the layers bottom to top, REFERENCE;
// items without a value left out) as a new text to free(), or NULL.
char* TENVVSpaceLayerEntryToStr(const TLIBSZHASH* pHash);

// Reads one line of szFile into the hash (with "UUID" set to the line's key,
// empty when it was selected by key) and the list. 0, or -1 (0x2000 no such
// line or no file, 0x0400, 0x0D00).
int TENVVSpaceLayerGet(const char* szFile, const VSPACE_LAYER_SELECTOR* pSel, TLIBSZHASH** ppHash,
                       VSPACE_LAYER_ENTRY** ppList);
// Writes the space's line from the hash, or removes it when the hash holds no
// layer; then archives. An empty hash changes nothing. 0 or -1.
int TENVVSpaceLayerSet(const char* szKey, TLIBSZHASH* pHash);
// Removes the key's line and archives when asked; without a key the whole
// file goes, and with archiving its copy too. 0 or -1.
int TENVVSpaceLayerDelete(const char* szKey, int bArchive);
// The SPACE item of the first line in which any item has the value szDev.
// 0, or -1 (0x0600 no such line, 0x8100 no file, 0x0100 buffer too small).
int TENVVSpaceLayerSpacePathGet(const char* szDev, char* szBuf, int cbBuf);
// The device of one layer type in the selected line. 0, or -1 (0x0600 no
// such line, 0x2000 the line lacks that layer, 0x2A00 a line that does not
// parse, 0x8100 no file, 0x0D00 an unknown type, 0x0100 buffer too small).
int TENVVSpaceLayerPathGet(int type, const VSPACE_LAYER_PATH_SELECTOR* pSel, char* szBuf, int cbBuf);

// Empties the hash and sets REFERENCE and SPACE from the space; 0 or -1.
int TENVVSpaceLayerInit(const SPACE_INFO* pSpace, TLIBSZHASH** ppHash);
// What every layer action starts from: with ppHash, the space's line in a
// hash (the caller's, emptied, or a new one; SPACE and REFERENCE only when the
// space has no line); with ppUUID, the space's UUID as a new text. 0, or -1
// with both released and *ppHash cleared.
int TENVVSpaceCommonInputGet(const SPACE_INFO* pSpace, char** ppUUID, TLIBSZHASH** ppHash);
void TENVVSpaceCommonInputFree(char* szUUID, TLIBSZHASH* pHash);
// The mask of the layer types the space has (0 without a line); 0 or -1.
int TENVVSpaceLayerNumGet(const SPACE_INFO* pSpace, int* pMask);
// Fills the space's top device (its highest layer's) and origin device (its
// SNAPSHOT_ORG layer's), both empty without layers; 0 or -1.
int TENVVSpaceInfoCheck(SPACE_INFO* pSpace);
// The key of the space's line as a new text to free(): its own path for a
// single-disk space, a logical volume's UUID, its first array's UUID, or a
// pool's volume-group UUID. NULL when it has none or on failure.
char* TENVSpaceUUIDGet(const SPACE_INFO* pSpace);
