// The fields of a TENVSTAT record read and written at their fixed offsets,
// little-endian, never by casting: the record means the same on the 32-bit
// appliance and everywhere else.
#pragma once

#include "core/kernel.h"

namespace qvx::kernel {

void StatDecode(const TENVSTAT* st, TENVSTAT_FIELDS* fields);
// Writes the fields at their offsets; the bytes between them stay as they are.
void StatEncode(const TENVSTAT_FIELDS* fields, TENVSTAT* st);

}  // namespace qvx::kernel
