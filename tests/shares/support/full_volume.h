// A volume with no room left, for the tests of what a write that runs out of
// room must leave behind.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "qvx/raii.h"

namespace qvxtest {

// Fills the volume holding path with the file at path, to the last byte.
inline void FillVolume(const std::string& path)
{
    qvx::Fd fill(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fill) << path;
    const std::string block(64 * 1024, 'f');
    while (write(fill.get(), block.data(), block.size()) > 0) {
    }
    while (write(fill.get(), "f", 1) == 1) {
    }
    fsync(fill.get());
}

}  // namespace qvxtest
