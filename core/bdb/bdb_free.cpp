/*
 * Frees a buffer handed out by the database getters, with free.
 */
#include <cstdlib>

#include "core/bdb.h"

void TLIBCBdbFree(void* buffer) { free(buffer); }
