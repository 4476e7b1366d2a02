// Event plug-ins: scripts that installed packages drop into
// "/usr/libexec/<event>" or "/usr/local/libexec/<event>" and that run before
// and after a change, with its details in their environment.
//
// None of these functions changes the caller's error code.
#pragma once

#include "core/szhash.h"
#include "core/szlist.h"

// Phases of TLIBCPluginAction.
#define TLIBC_PLUGIN_PRE 4
#define TLIBC_PLUGIN_POST 5

typedef struct {
    int ready;            // 1 after a successful init
    TLIBSZLIST* scripts;  // full paths of the scripts to run
    TLIBSZHASH* args;     // argument name -> value
} TLIBPLUGIN;

int TLIBCPluginInit(const char* module, const char* event, TLIBPLUGIN* h);
int TLIBCPluginSetArg(TLIBPLUGIN* h, const char* name, const char* value);
int TLIBCPluginSetIntArg(TLIBPLUGIN* h, const char* name, int value);
int TLIBCPluginAction(int phase, TLIBPLUGIN* h);
int TLIBCPluginExit(TLIBPLUGIN* h);
