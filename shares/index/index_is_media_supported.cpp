/*
 * Answers 1 when the cached switches show any media service on, else 0.
 */
#include "index_internal.h"
#include "shares/index.h"

int TENVIndexIsMediaSupported(void) { return IndexSwitchesGet().media ? 1 : 0; }
