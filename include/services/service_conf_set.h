// Registering a service definition: a service makes its ports known by
// writing one section of a definition file, after they were checked against
// every other user of ports; then the router rule is added and what depends
// on it reloaded. Callers that need all-or-nothing behaviour stage the items a
// registration changes into twins first.
#pragma once

#include "services/service_conf.h"

enum : int {
    TENV_ERR_PATH_KIND = 0x0600,  // a source path that is neither file nor directory
};

// Actions.
enum : int {
    TENV_SERVICE_CONF_WRITE = 1,         // write only
    TENV_SERVICE_CONF_WRITE_RELOAD = 2,  // write, then reload by the reload flags
};

// Reload flags (TENVServiceConfServRestart); bit 1 also makes the router rule's
// last argument "yes".
enum : int {
    TENV_SERVICE_CONF_RELOAD_FIREWALL = 0x1,
    TENV_SERVICE_CONF_RELOAD_ROUTER = 0x2,
};

// Bits of the check mask: the configuration items that take part. The whole
// mask is also the source mask of the port-conflict check (port_range.h).
enum : int {
    TENV_SERVICE_CONF_CHECK_FIREWALL = 0x1,  // firewall rules
    TENV_SERVICE_CONF_CHECK_ROUTER = 0x2,    // port-forward and router rules
    TENV_SERVICE_CONF_CHECK_SERVICE = 0x4,   // service definitions
};

#define TENV_ROUTER_TOOL "/usr/tenv/sbin/tenvroutertool"

// The registration request (the caller's).
struct TENV_SERVICE_CONF_SET_INFO {
    int action;             // TENV_SERVICE_CONF_WRITE or _WRITE_RELOAD
    int reloadFlags;        // 1 to 31
    int writeMode;          // 1 to 3; only 1 writes the section (adds or replaces it)
    int checkMask;          // 1 to 31
    char szFileName[256];   // a plain file name inside the chosen directory
    char szServiceId[256];  // the section looked up; skipped by the conflict check; names the router rule
    int directory;          // TENV_SERVICE_CONF_SYSTEM / _PACKAGE bits; with both the first
};

// Registers the first section of pSections: its destination ports must not
// conflict, its definition is written, the firewall rules are checked, the
// router rule added and, with action 2, the rules reloaded. A file this call
// created goes again when a later step fails. 0, -1 (0x0D00 for a bad
// request: a file name with '/' or a control character, "." or ".."; an id
// or section name that is empty, starts with '-' or has a character other
// than a letter, digit, '-', '.' or '_'; a text with a line break).
int TENVServiceConfSectionSet(const TENV_SERVICE_CONF_SET_INFO* pInfo, const TENV_SERVICE_CONF_SECTION* pSections);
// Reloads the firewall rules (bit 0), the router rules (bit 1) and then the
// relay daemon; flags 1 to 31. 0, -1.
int TENVServiceConfServRestart(int flags);

// Staging of the items the request's check mask and directory select: the
// services directory (bit 2, directory 1 or 2, not 3), "/etc/firewall" (bit 0)
// and the port-forward rule file (bit 1), each with a twin "<item>.tmp.<pid>".
// TENVServiceConfBegin saves a copy of each selected item; on a failure it
// removes every twin it made. TENVServiceConfCommit moves the copies back
// over the items, so it restores what Begin saved; the first failure stops
// it. TENVServiceConfAbort removes the copies. A staging of the services
// directory holds its store lock from Begin until Commit or Abort: the
// caller's own registrations join it, another process's wait for the end of
// the staging (or fail), so a commit never undoes them. 0, -1.
int TENVServiceConfBegin(const TENV_SERVICE_CONF_SET_INFO* pInfo);
int TENVServiceConfCommit(const TENV_SERVICE_CONF_SET_INFO* pInfo);
int TENVServiceConfAbort(const TENV_SERVICE_CONF_SET_INFO* pInfo);

// Library-internal.
// Copies a directory or regular file over szTarget, which is removed first
// (bMove 0: "cp -rf"), or moves it into szTarget's place (bMove 1): swapped
// in one step where the kernel can, else szTarget is moved aside
// (szSource + qvx::services::kMovedAside), szSource renamed in and the old
// removed, so that a kill at any point leaves every content at a name. 0, -1
// (0x0600 for a source that is neither, 0x2800 when a rename fails).
int SERVICEIPathCopy(const char* szSource, const char* szTarget, int bMove);
// "rm -rf" of a directory or regular file; anything else is left. 0, -1.
int SERVICEIPathRemove(const char* szPath);

namespace qvx::services {
// What a move of a source over another path appends to the source's name for
// the other path's old content, until the source stands in its place.
inline constexpr char kMovedAside[] = ".old";
// The store lock (qvx::StoreLock) of what a registration writes: the
// definition files of both folders, the port-forward rule file (through the
// router tool) and the firewall rules. Held by every registration that
// writes, from its port check through its last write, and by a staging of
// any of these items from its Begin until its Commit or Abort. (Writers
// outside this library take no lock of ours.)
inline constexpr char kDefinitionsStore[] = "services.d";
}  // namespace qvx::services
