// What the framework's operations share: rows of a layer table, the device
// below a layer, and the two walks that take the layers above a layer down
// and bring them back. Every function takes the table it walks, so tests can
// give rows of their own (qvx/vspace_tables.h).
//
// Files, leaves first: the layer rows (vspace_ha_layer,
// vspace_snapshot_origin_layer, the flash-cache files of
// vspace_flash_cache.h), vspace_implement (the table),
// vspace_lib_func_get, vspace_stack, vspace_can_do, vspace_prepare, vspace_create,
// vspace_delete, vspace_delete_all, the library functions (vspacei_*), then
// the snapshot-origin space functions.
#pragma once

#include <string>

#include "core/szhash.h"
#include "storage/space.h"
#include "storage/vspace.h"

namespace vspace {

// The row of a type bit, or NULL; *pIndex its place in the table.
const VSPACE_IMPLEMENT* RowOf(const VSPACE_IMPLEMENT* table, int type, int* pIndex = nullptr);
// Rows before the zero row.
int RowCount(const VSPACE_IMPLEMENT* table);

// The device of the nearest present layer below the row at index, else the
// SPACE item (else the space's path).
std::string DeviceBelow(const VSPACE_IMPLEMENT* table, int index, const TLIBSZHASH* hash, const SPACE_INFO* pSpace);

// How UnloadAbove hands back the device at the layer.
enum class At { kBelow = 1, kOwn = 2 };
// Unloads each present layer above the layer of type, top down; *pDev gets
// the device below that layer (kBelow, for a create) or its own device, the
// space's path when it is absent (kOwn, for a delete). 0 or -1.
int UnloadAbove(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, const char* szUUID, const TLIBSZHASH* hash, int type,
                At at, std::string* pDev);
// Loads each present layer above the layer of type, bottom up, the first on
// dev and each on the one below it; their new devices go into the hash, the
// last device to szBuf (when given). 0 or -1 (a load failed).
int ReloadAbove(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, TLIBSZHASH** ppHash, int type, std::string dev,
                char* szBuf, int cbBuf);

// The configuration of the space that a row's list holds (NULL when the row
// keeps none or the space has none); *ppList gets the list for the row's
// free, *pFound the search's answer.
void* ConfigOf(const VSPACE_IMPLEMENT* row, SPACE_INFO* pSpace, void** ppList, int* pFound);
void ConfigFree(const VSPACE_IMPLEMENT* row, void* pList);

// The space's top and origin devices from a layer hash.
int FillDevices(SPACE_INFO* pSpace, const TLIBSZHASH* hash);

// Records the hash as the space's line (removed when it holds no layer):
// under the space's UUID, or, without one, by removing the line the space was
// found by. 0 or -1.
int WriteOrRemoveLine(const char* szUUID, TLIBSZHASH* hash);

// The space's UUID and layer hash, as every action starts ("Failed to get
// space info" when not); false with nothing held.
bool CommonInput(SPACE_INFO* pSpace, char** ppUUID, TLIBSZHASH** ppHash);

// What a create (action 0, At::kBelow) or a delete (action 1, At::kOwn)
// starts from (vspace_prepare): the space's UUID and layer hash, the row of
// the type and its index, the action allowed and the layers above unloaded,
// with the device at the layer. false with nothing held.
struct Prepared {
    char* uuid = nullptr;
    TLIBSZHASH* hash = nullptr;
    const VSPACE_IMPLEMENT* row = nullptr;
    int index = 0;
    std::string dev;
};
bool Prepare(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, int action, At at, Prepared* p);
// Their common end: the layers above come back on dev whatever happened (a
// failure there is only logged), the space's devices are refilled after a
// success, and what Prepare held is released. 0, or -1 with 0x8100 when the
// step failed (ok false).
int Finish(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, Prepared* p, const std::string& dev, bool ok,
           char* szBuf, int cbBuf);

// Copies text into an optional caller's buffer (cut to fit).
void CopyDev(const std::string& text, char* szBuf, int cbBuf);

}  // namespace vspace
