// The pairs of one section, for a step that writes the section back whole.
#pragma once

#include "core/szhash.h"

namespace qvx::updater {

// TLIBCFileGetSection without the pairs of its comment lines: writing the
// section back keeps those lines by themselves, so their pairs set again as
// keys would turn each comment into a setting. Its result.
int ReadSectionPairs(const char* file, const char* section, TLIBSZHASH** hash);

}  // namespace qvx::updater
