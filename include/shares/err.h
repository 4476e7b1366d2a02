// Error codes the shares subsystem sets beside the core library's
// (core/err.h); each is named where it is set.
#pragma once

enum : int {
    TENV_ERR_VALUE_TOO_LONG = 0x1100,  // a value too long for its buffer
};
