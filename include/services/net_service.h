// Service control: stopping, starting, restarting and reloading the
// appliance's daemons, selected by a service mask, under "lock_srvmgr".
#pragma once

#include <cstdint>

#include "core/plugin.h"

// Actions.
enum : int {
    TENV_SERVICE_STOP = 1,
    TENV_SERVICE_START = 2,
    TENV_SERVICE_RESTART = 3,
    TENV_SERVICE_RELOAD = 4,
};

// Change flags of TENV_NET_SERVICE_CHANGE.
enum : uint32_t {
    TENV_NET_CHANGE_IP = 0x1,
    TENV_NET_CHANGE_HOSTNAME = 0x2,
    TENV_NET_CHANGE_MTU = 0x4,
};

// A network change that daemons must see; the caller's.
struct TENV_NET_SERVICE_CHANGE {
    uint32_t reserved[3];  // not read by service control
    uint32_t flags;        // TENV_NET_CHANGE_* bits
};

// Handles every daemon of mask with the action; with a change record, also
// the daemons that depend on the changed settings, between runs of the
// "service" plug-ins. The result word (one bit per daemon handled), or -1.
int TLIBNetService(uint32_t mask, int action, const TENV_NET_SERVICE_CHANGE* pChange);
// Reloads AFP, SMB, FTP, NFS and SFTP.
int TENVFileServicesReload(void);

namespace qvx::services {
// The plug-in record of one service-control call.
struct ServicePlugin {
    TLIBPLUGIN plugin;
    int changeFlags;
    int action;
    int result;
};
}  // namespace qvx::services

// Runs the plug-ins with event (TLIBC_PLUGIN_PRE or _POST) and the record's
// details as arguments; TLIBCPluginAction's result, or -1.
int SERVICEIPluginRun(int event, qvx::services::ServicePlugin* pRec);
