// The disk-copy job of a disk: the storage manager's dd runs in a process of
// its own and writes its progress to "/tmp/tenvdd.<disk>.<pid>".
#pragma once

#include <string>
#include <sys/types.h>

namespace storage_disk {

// Finds the live copy job of the disk of szDevPath (the text after its last
// "/"): 1 with its progress file and pid, 0 when none runs. A job's file is
// root's own and names a dd that runs as root; files of gone jobs met before
// it are deleted, files of others left alone.
int DiskIDdStatusFileGet(const char* szDevPath, std::string* pFile, pid_t* pPid);

// Whether pid is a live dd run by root: the only process a copy job is.
bool IsRootDd(pid_t pid);

}  // namespace storage_disk
