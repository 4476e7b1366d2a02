// Every section of a section file in one read, for callers that want them
// all (a list of every stored task) rather than one by name.
#pragma once

#include <functional>

#include "core/szhash.h"

namespace qvx {

// Reads the file once and calls fn(name, pairs) for each section header in
// file order, with the key=value pairs TLIBCFileGetSection gives for that
// name: a name that appears again gets its first section's pairs. fn's first
// non-zero result stops the walk and is returned. 0 when fn went through
// every section; -1 when the file cannot be opened (0x0900) or read (0x0A00),
// a header is 1024 bytes or longer, or memory runs out (0x0200).
int ForEachSection(const char* szFile, const std::function<int(const char* szName, const TLIBSZHASH* pPairs)>& fn);
// The same from the start of a file the caller holds open (szFile names it
// in messages): a file checked before it is read is read as it was checked.
int ForEachSection(int fd, const char* szFile,
                   const std::function<int(const char* szName, const TLIBSZHASH* pPairs)>& fn);

}  // namespace qvx
