// The space map: the storage manager's description of every space (which md
// arrays and volume group make it up, which volumes or iSCSI LUNs it
// serves), an XML file replaced at once by rename whenever it is rebuilt.
#pragma once

#include "storage/space.h"

#define SPACE_MAP_FILE "/tmp/space/space_mapping.xml"

// Reads the map at szPath (a path containing ".xml") into a new list of
// spaces with their arrays and volume groups: the number of spaces, 0 with
// no list when the file does not exist, -1 on failure (nothing handed out).
int TENVSpaceMapFileParse(const char* szPath, SPACE_INFO** ppList);
