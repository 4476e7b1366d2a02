// Wiping md superblocks: the one walk over the appliance's partitions that
// array removal and a deletion's rerun share.
#pragma once

#include <string>
#include <vector>

namespace storage_raid {

// "/dev/" and the name of every disk and partition /proc/partitions lists
// whose name begins "sd", in its order.
std::vector<std::string> SdPartitions();

// One walk over SdPartitions: a partition's superblock is wiped when the
// partition is one of members (by device, however either is named; one
// that shows no superblock has nothing to wipe) or its superblock carries
// szUUID (when given); a member of a running array keeps its own whatever
// it carries. Each partition wiped is added to *pWiped when given. 0, or -1
// at the first wipe that fails (the walk ends there).
int CleanSuperblocks(const std::vector<std::string>& members, const char* szUUID, std::vector<std::string>* pWiped);

}  // namespace storage_raid
