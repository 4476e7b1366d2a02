// Failure lines of the migration steps that end with the core error state
// left by the call that failed: "[0x%04X file:line]".
#pragma once

#include "core/err.h"

#define STEP_LOG_ERR_STATE(fmt, ...)                                                                                   \
    TLIBC_LOG_ERR(fmt "[0x%04X %s:%d]", __VA_ARGS__ __VA_OPT__(, ) TLIBCErrGet(),                                      \
                  TLIBCErrGetFile() != nullptr ? TLIBCErrGetFile() : "", TLIBCErrGetLine())
