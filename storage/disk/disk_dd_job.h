// The disk-copy job of a disk: the storage manager's dd runs in a process of
// its own and writes its progress to "/tmp/tenvdd.<disk>.<pid>".
#pragma once

#include <string>
#include <sys/types.h>

namespace storage_disk {

// Finds the live copy job of the disk of szDevPath (the text after its last
// "/"): 1 with its progress file and pid, 0 when none runs. Files of gone jobs
// met before it are deleted.
int DiskIDdStatusFileGet(const char* szDevPath, std::string* pFile, pid_t* pPid);

}  // namespace storage_disk
