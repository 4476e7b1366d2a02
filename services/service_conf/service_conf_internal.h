// Shared by the service definition readers.
#pragma once

#include "copy_text.h"
#include "core/err.h"

// A failure line ending with the error state: "... [0x%04X file:line]".
#define SERVICE_LOG_ERRSTATE(fmt, ...)                                                                                 \
    TLIBC_LOG_ERR(fmt "[0x%04X %s:%d]" __VA_OPT__(, ) __VA_ARGS__, TLIBCErrGet(), TLIBCErrGetFile(), TLIBCErrGetLine())

struct TENV_SERVICE_CONF_PORT;
// A copy of *pPort at the head of *ppList, unchecked (the reader keeps a
// range written backwards); 0, -1 (0x0200).
int SERVICEIPortNodePush(const TENV_SERVICE_CONF_PORT* pPort, TENV_SERVICE_CONF_PORT** ppList);
