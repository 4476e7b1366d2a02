// Opening a disk by the name or path a caller gives. Names reach the disk
// readers from web requests (a disk's details), and anyone may make a FIFO
// or a file in /tmp: "../tmp/x" in a "/dev/<name>" form, or a path to such
// a thing, would hang the reader on the FIFO for good or have a file read as
// a disk. And the mere open of a character device acts on it (a watchdog's
// starts its count to a reset, a tape's rewinds). So a name is one component
// of /dev, and a node is looked at before it is opened: only a block device
// is opened at all.
#pragma once

#include <string>
#include <string_view>

#include "qvx/raii.h"

namespace storage_dev {

// Whether name can stand in "/dev/<name>": not empty, no "/", neither "."
// nor "..".
bool IsDevName(std::string_view name);

// What a reader takes at a path besides a block device.
enum class Also {
    kNothing,
    kLinkAndImage,  // a link followed (a logical volume's node is one), and a
                    // regular file read as a device's image
};

// The device at path opened with flags (an access mode), only when the node
// there is a block device (or what also allows): it is looked at through a
// descriptor that opens nothing, and that very node opened then. A link at
// the last component is not followed unless also allows it. An empty holder
// with errno on failure (ENOTBLK for anything else).
qvx::Fd OpenBlock(const char* path, int flags, Also also = Also::kNothing);

// OpenBlock of "/dev/<name>" (its path in *pPath); EINVAL for a name that is
// no IsDevName.
qvx::Fd OpenBlockByName(const char* name, int flags, std::string* pPath = nullptr);

}  // namespace storage_dev
