// The steps of the space enumeration (TENVSpaceInfoEnum). Order of the files:
// space_info_copy.cpp (a map record with its live state) and
// space_job_records.cpp (records of running storage jobs) are leaves;
// space_info_enum.cpp calls both.
#pragma once

#include <cstdio>

#include "storage/space.h"

namespace storage_space {

// A new record with every field of the map record, next cleared. A plain
// copy takes no arrays and no volume group; a full one reads its arrays and
// volume group afresh and computes device type, redundancy, size, build
// progress and container type. NULL when it cannot be allocated.
SPACE_INFO* SpaceICopy(const SPACE_INFO* pMap, bool bFull);

// The records of the running storage jobs, in the order the building files
// were read, into *ppList; 0, or -1 when the files cannot be read.
int SpaceIJobRecordsGet(SPACE_INFO** ppList);

// A text into a record's field, cut to the field.
inline void SpaceIText(char* field, size_t size, const char* value) { snprintf(field, size, "%s", value); }

// The disk-copy progress of a device in MiB added to done and total.
void SpaceIAddDdProgress(const char* szDev, uint64_t* pDone, uint64_t* pTotal);

}  // namespace storage_space
