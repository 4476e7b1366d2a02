/*
 * Update step that calls MigrateRemoveSmbMaxProtocol and returns its result unchanged.
 */
#include "updater/config.h"

int UpdateRemoveSmbMaxProtocol(void) { return MigrateRemoveSmbMaxProtocol(); }
