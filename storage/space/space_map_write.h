// The writing half of the space map dump: the map's text and the files it
// goes to. Order of the folder's dump files: space_map_file_dump.cpp (the
// walk over the arrays) calls space_map_files_write.cpp, which calls
// space_map_write.cpp (the text) and space_meta_dump2file.cpp.
#pragma once

#include <string>
#include <string_view>

#include "qvx/replace_file.h"
#include "storage/space.h"
#include "storage/space_meta.h"

namespace storage_space {

// An attribute value with &, <, >, " and control characters as character
// references: references, descriptions, models and serials come from users
// and disks.
std::string XmlEscape(std::string_view text);

// The map of the list; with withDisks, each array's member disks too (the
// dated copy). Returns the number of spaces written.
int MapWrite(qvx::FileSink& out, const SPACE_INFO* pList, bool withDisks);

// The map, its dated copy (and the pruning of old copies) and the meta
// status, under "lock_space"; 0 or -1.
int MapFilesWrite(const SPACE_INFO* pList, const SPACE_META* pMeta);

}  // namespace storage_space
