// Opening a disk by the name or path a caller gives. Names reach the disk
// readers from web requests (a disk's details), and anyone may make a FIFO
// or a file in /tmp: "../tmp/x" in a "/dev/<name>" form, or a path to such
// a thing, would hang the reader on the FIFO for good or have a file read as
// a disk. So a name is one component of /dev, and what opens is taken only
// when the kernel says it is a block device.
#pragma once

#include <string>
#include <string_view>

#include "qvx/raii.h"

namespace storage_dev {

// Whether name can stand in "/dev/<name>": not empty, no "/", neither "."
// nor "..".
bool IsDevName(std::string_view name);

// The device at path opened with flags (an access mode), without following a
// link at its last component and without blocking on a FIFO, and kept only
// when fstat says block device. An empty holder with errno on failure
// (ENOTBLK for anything but a block device).
qvx::Fd OpenBlock(const char* path, int flags);

// OpenBlock of "/dev/<name>" (its path in *pPath); EINVAL for a name that is
// no IsDevName.
qvx::Fd OpenBlockByName(const char* name, int flags, std::string* pPath = nullptr);

}  // namespace storage_dev
