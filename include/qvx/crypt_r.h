// crypt_r of the system's crypt library, loaded on its first use rather than
// at every start: a run that hashes nothing (every boot event) maps none of
// it.
#pragma once

#include <crypt.h>

namespace qvx {

// crypt_r (phrase, setting, data) as libcrypt answers it; nullptr with errno
// ENOSYS when the library cannot be loaded (the loader's reason logged once).
char* CryptR(const char* phrase, const char* setting, struct crypt_data* data);

}  // namespace qvx
