/*
 * A migrate step that does nothing and always returns 0.
 */
#include "updater/config.h"

int MigrateNop(void) { return 0; }
