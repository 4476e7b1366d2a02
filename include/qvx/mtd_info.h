// The two fields the updater reads from the kernel's MTD information record
// (MEMGETINFO, as TENVMTDGetDeviceInfo fills it): little-endian at fixed
// offsets, never through a host struct.
#pragma once

#include <cstdint>

#include "updater/flash.h"

namespace qvx::flash {

// Total size and erase-block size of the device.
uint32_t MtdInfoSize(const void* info);
uint32_t MtdInfoEraseSize(const void* info);

}  // namespace qvx::flash
