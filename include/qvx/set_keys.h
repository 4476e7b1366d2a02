// The keys of a key=value file that a shell reads (an interface file): the
// shell takes the last line of a key, the core's readers and editors the
// first, so a key written or removed there must be left on one line at most.
#pragma once

#include "core/szhash.h"

namespace qvx::conf {

// TLIBCFileSetKeys (the same hashes, format, result and codes), except that
// every later line of a key it writes or removes is dropped too (and
// counted), so that no older value of the key is left for a shell to take.
int SetKeysOnce(const char* file, TLIBSZHASH* pairs, TLIBSZHASH* remove, const char* format);

}  // namespace qvx::conf
