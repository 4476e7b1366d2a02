// Virtual layers stacked on a space (high availability, snapshot origin,
// flash cache): the layer table, which storage actions a space's layers
// allow, and adding or removing one layer, which takes the layers above it
// down and brings them back on the new device below them.
//
// The stack of a space: its own device (SPACE), then each present layer in
// table order; the device below a layer is the device of the nearest present
// layer lower in the table, or SPACE; the top device is the highest layer's.
// Which layers a space has is recorded in the layer status file
// (storage/vspace_layer.h).
#pragma once

#include <cstdint>

#include "core/szhash.h"
#include "storage/vspace_layer.h"

struct SPACE_INFO;

// Size of the output device buffer of create and load.
inline constexpr int kVSpaceDevLen = 128;
// The result of an operation a row lacks where the framework calls it anyway.
inline constexpr int kVSpaceNoOperation = -99;

// Arguments of create and load: the layer goes on szDevBelow.
struct VSPACE_CREATE_ARGS {
    const char* szDevBelow;
    SPACE_INFO* pSpace;
    void* pConfig;  // the layer's configuration of the space, or NULL
};
// Arguments of delete, unload and status: the layer's own device.
struct VSPACE_DELETE_ARGS {
    const char* szDev;
    SPACE_INFO* pSpace;
};
struct VSPACE_CHANGE_ARGS {
    SPACE_INFO* pSpace;
    long words[4];
};
struct VSPACE_RESIZE_ARGS {
    SPACE_INFO* pSpace;
    const char* szDevBelow;
};
// Whether a storage action (VSPACE_ACTION_*) is allowed on a space with this layer.
struct VSPACE_ALLOW_ARGS {
    uint32_t spaceType;  // SPACE_TYPE_*
    int configured;      // the space has a configuration of this layer
    int action;
    int creating;  // action 0
};
struct VSPACE_CONFIG_ARGS {
    SPACE_INFO* pSpace;
    void* pConfigList;
};

// One row of the layer table; an operation may be NULL (missing).
struct VSPACE_IMPLEMENT {
    int32_t type;  // VSPACE_TYPE_*
    const char* szName;
    // 0: the new layer's device into szOut (kVSpaceDevLen bytes); >= 0 on success.
    int (*pfnCreate)(VSPACE_CREATE_ARGS* pArgs, char* szOut);
    // 1: >= 0 on success.
    int (*pfnDelete)(VSPACE_DELETE_ARGS* pArgs);
    // 2: as create, for a layer that exists already.
    int (*pfnLoad)(VSPACE_CREATE_ARGS* pArgs, char* szOut);
    // 3: takes the layer down without destroying it.
    int (*pfnUnload)(VSPACE_DELETE_ARGS* pArgs);
    // 4: changes the layer's settings.
    int (*pfnChange)(VSPACE_CHANGE_ARGS* pArgs);
    // 5: follows a size change of the device below.
    int (*pfnOnlineResize)(VSPACE_RESIZE_ARGS* pArgs);
    // 6: *pAlive 1 when the layer runs on the device.
    int (*pfnStatus)(VSPACE_DELETE_ARGS* pArgs, int* pAlive);
    // 7: prepares the layer type; only stages 1 and 2 do anything.
    int (*pfnStartup)(int stage);
    // 8: nonzero when the action is allowed.
    int (*pfnAllowed)(const VSPACE_ALLOW_ARGS* pArgs);
    // 9: nonzero when the appliance supports the layer type.
    int (*pfnSupported)(void);
    // 10: nonzero when the space has a configuration; it goes to *ppFound.
    int (*pfnConfigSearch)(VSPACE_CONFIG_ARGS* pArgs, void** ppFound);
    // 11: the configuration list, NULL when the type keeps none.
    void* (*pfnConfigList)(void);
    // 12: releases what 11 returned.
    void (*pfnConfigFree)(void* pList);
    // 13: removes leftovers of the layer type.
    int (*pfnCleanup)(void);
};

// The layer table, bottom to top, ending with a zero row.
extern const VSPACE_IMPLEMENT gVSpaceImplement[];

// Storage actions asked of TENVVSpaceCanDo.
enum : int {
    VSPACE_ACTION_CREATE = 0,
    VSPACE_ACTION_DELETE = 1,
    VSPACE_ACTION_LOAD = 2,
    VSPACE_ACTION_UNLOAD = 3,
    VSPACE_ACTION_CHANGE = 4,
    VSPACE_ACTION_ONLINE_RESIZE = 11,
    VSPACE_ACTION_MAX = 12,
};

// The row of a type bit, or NULL.
const VSPACE_IMPLEMENT* TENVVSpaceImplementGet(int type);
// A symbol of a library opened once per handle (RTLD_LAZY | RTLD_NODELETE;
// an open handle is reused). The address, or NULL (0x0D00, 0x0900 the library
// does not open, 0x8000 no such symbol).
void* TENVVSpaceLibFuncGet(void** ppHandle, const char* szLib, const char* szSymbol);
// 1 when the space's layers allow the action for the type mask, 0 when not
// (0xBC00 no row, 0xD100 not supported, 0x0300 refused by the layer, 0xC000
// the layer is present, 0x8100 the status file unreadable, 0x0D00 a bad
// action), -1 for a NULL space. *pOut, when given, is the action's answer.
int TENVVSpaceCanDo(SPACE_INFO* pSpace, int action, int typeMask, int* pOut);
// Adds a layer (configuration NULL: the layer finds the space's own). The new
// top device goes to szBuf. 0 or -1 (0x8100 a failed step).
int TENVVSpaceCreate(SPACE_INFO* pSpace, int type, void* pConfig, char* szBuf, int cbBuf);
// Removes a layer; the new top device goes to szBuf. 0 or -1.
int TENVVSpaceDelete(SPACE_INFO* pSpace, int type, char* szBuf, int cbBuf);
// Deletes every layer top-down and removes the space's line; the space's own
// device goes to szBuf. 0 or -1.
int TENVVSpaceDeleteAll(SPACE_INFO* pSpace, char* szBuf, int cbBuf);

// Functions over a space's layer stack that the appliance's other programs
// call. A layer hash is the space's line as TENVVSpaceCommonInputGet gives it.
//
// Writes the line under szUUID, refills the space's top and origin devices
// and copies its top device (its own path without layers) to szBuf. 0 or -1.
int VSPACEILayerSetAndFill(const char* szUUID, TLIBSZHASH* pHash, SPACE_INFO* pSpace, char* szBuf, int cbBuf);
// Lets each layer of the mask follow a size change of the device below it,
// bottom up; each must be in the hash. The top device goes to szBuf. 0 or -1.
int VSPACEILayersOnlineResize(SPACE_INFO* pSpace, int typeMask, const TLIBSZHASH* pHash, char* szBuf, int cbBuf);
// Changes the settings of each layer of the mask; a layer without the
// operation is passed over. 0, or -1 when one failed.
int VSPACEILayersChange(SPACE_INFO* pSpace, long w0, long w1, long w2, long w3, int typeMask);
// Unloads one layer from szDev, removes it from the hash and gives the device
// below it. 0 or -1.
int VSPACEILayerUnloadOne(int type, const char* szDev, SPACE_INFO* pSpace, TLIBSZHASH** ppHash, char* szBuf, int cbBuf);
// Unloads every present layer, top down; *pMask gets the layers unloaded and
// szBuf the device under them all. 0 or -1.
int VSPACEILayersUnloadAll(SPACE_INFO* pSpace, TLIBSZHASH** ppHash, char* szBuf, int cbBuf, int* pMask);
// Unloads a layer when the row allows the action (0x0300 when not); it leaves
// the hash. 0 or -1.
int VSPACEILayerUnloadChecked(const VSPACE_IMPLEMENT* pRow, const char* szDev, SPACE_INFO* pSpace, TLIBSZHASH* pHash);
// Loads a layer on szDevBelow where the row allows a load, else creates it
// where it allows a create; its device goes into the hash and szBuf. 0 or -1.
int VSPACEILayerLoadOrCreate(const VSPACE_IMPLEMENT* pRow, const char* szDevBelow, SPACE_INFO* pSpace, void* pConfig,
                             TLIBSZHASH** ppHash, char* szBuf, int cbBuf);
// Loads one layer on szDevBelow and records REFERENCE, SPACE and its device
// in the hash; the device goes to szBuf. 0 or -1.
int VSPACEILayerLoadOne(int type, SPACE_INFO* pSpace, const char* szDevBelow, void* pConfig, TLIBSZHASH** ppHash,
                        char* szBuf, int cbBuf);
// One step of a staged walk over two values (kinds 1 to 3); see the source.
int VSPACEIStageCheck(int kind, long a, long b, int* pFlag, int* pOut);

// The snapshot origin of volumes: "/dev/mapper/vol<N>-origin" over the
// volume "/volume<N>".
int TENVSpaceSnapshotOriginCreate(SPACE_INFO* pSpace);
int TENVSpaceSnapshotOriginDelete(SPACE_INFO* pSpace);
// Switches "enable_snapshot_origin" on and creates the layer on every
// volume; 0 when one succeeded or there were none (else the setting goes
// back to "no" and -1).
int TENVSpaceSnapshotOriginCreateAll(void);
// Removes the layer of every volume; 0, or -1 when they cannot be listed.
int TENVSpaceSnapshotOriginDeleteAll(void);
// Sets the origin device of each volume of the list whose snapshot-origin
// device exists.
void SPACEISnapshotOriginFill(SPACE_INFO* pList);
