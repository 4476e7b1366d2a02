// The operations of the layer types, by slot, that the layer table
// (vspace_implement) is filled with. Leaf files: none of them calls back
// into the table or the framework.
#pragma once

#include "core/err.h"
#include "storage/vspace.h"

// The layers' own argument check: "bad parameters", 0x0D00 and -1 when cond
// does not hold.
#define VSPACE_REQUIRE_ARGS(cond)                                                                                      \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            TLIBC_LOG_ERR("bad parameters");                                                                           \
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);                                                                        \
            return -1;                                                                                                 \
        }                                                                                                              \
    } while (0)

// High availability (vspace_ha_layer): a replicated device of the HA library.
int HA_Create(VSPACE_CREATE_ARGS* pArgs, char* szOut);
int HA_Delete(VSPACE_DELETE_ARGS* pArgs);
int HA_Load(VSPACE_CREATE_ARGS* pArgs, char* szOut);
int HA_UnLoad(VSPACE_DELETE_ARGS* pArgs);

// Flash cache: the library's cache device over the device below, the
// configuration written.
int FlashCache_Create(VSPACE_CREATE_ARGS* pArgs, char* szOut);

namespace vspace {

namespace ha {
int Status(VSPACE_DELETE_ARGS* pArgs, int* pAlive);
int Startup(int stage);
int Allowed(const VSPACE_ALLOW_ARGS* pArgs);
int Supported(void);
}  // namespace ha

// Snapshot origin (vspace_snapshot_origin_layer): a device-mapper
// snapshot-origin device over a volume.
namespace snaporg {
int Create(VSPACE_CREATE_ARGS* pArgs, char* szOut);  // also the load
int Delete(VSPACE_DELETE_ARGS* pArgs);               // also the unload
int OnlineResize(VSPACE_RESIZE_ARGS* pArgs);
int Status(VSPACE_DELETE_ARGS* pArgs, int* pAlive);
int Startup(int stage);
int Allowed(const VSPACE_ALLOW_ARGS* pArgs);
int Supported(void);
// The device-mapper name "vol<N>-origin" of a volume "/volume<N>" (N >= 1)
// into szName; false when the reference has no such number.
bool OriginName(const char* szReference, char* szName, size_t cbName);
}  // namespace snaporg

// Flash cache (vspace_flash_cache_*): a cache device of the flash-cache
// library over an SSD-cache space.
namespace fcache {
int Delete(VSPACE_DELETE_ARGS* pArgs);
int Load(VSPACE_CREATE_ARGS* pArgs, char* szOut);
int Unload(VSPACE_DELETE_ARGS* pArgs);
// words: flags (1 the reference, 2 the UUID), old UUID, new UUID, new
// reference path; the space is the one the configuration caches.
int Change(VSPACE_CHANGE_ARGS* pArgs);
int Status(VSPACE_DELETE_ARGS* pArgs, int* pAlive);
int Startup(int stage);
int Allowed(const VSPACE_ALLOW_ARGS* pArgs);
int Supported(void);
int ConfigSearch(VSPACE_CONFIG_ARGS* pArgs, void** ppFound);
void* ConfigList(void);
void ConfigFree(void* pList);
// 0 when a configuration was rewritten or removed, an SSD-cache space was
// deleted, or the configurations could not be read; else 1.
int Cleanup(void);
}  // namespace fcache

// The configuration slots of a type that keeps none.
int NoConfigSearch(VSPACE_CONFIG_ARGS* pArgs, void** ppFound);
void* NoConfigList(void);
void NoConfigFree(void* pList);

}  // namespace vspace
