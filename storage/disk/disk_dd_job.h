// The disk-copy job of a disk: the storage manager's dd runs in a process of
// its own and writes its progress to "/tmp/tenvdd.<disk>.<pid>".
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace storage_disk {

// The disk name of a device path: the text after its last "/".
std::string_view DiskNameOf(const char* szDevPath);

// Finds the live copy job of the disk of szDevPath: 1 with its progress file
// and pid, 0 when none runs. A job's file is root's own and names a dd that
// runs as root and copies that disk; files of gone jobs met before it (and
// files naming another disk's copy) are deleted, files of others left alone.
int DiskIDdStatusFileGet(const char* szDevPath, std::string* pFile, pid_t* pPid);

// Whether pid is a live dd run by root whose command line reads or writes
// the disk (its "if=" or "of=" is "/dev/<disk>" or one of its partitions):
// the only process that is the disk's copy job. A pid is reused, and a
// killed job's file may name another disk's copy by now.
bool IsRootDdOf(pid_t pid, std::string_view disk);

}  // namespace storage_disk
