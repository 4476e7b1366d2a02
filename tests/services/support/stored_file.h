// A stored file of a service test laid at its name: some content, nothing,
// or a FIFO planted where the file belongs (which a reader that opens it
// the ordinary way waits on for ever).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {

// The content that stands for a FIFO at the name.
inline constexpr const char* kFifo = "(a FIFO)";

// path holding content; nullptr leaves nothing there.
inline void LayStoredFile(const std::string& path, const char* content)
{
    if (content == nullptr) {
        return;
    }
    if (strcmp(content, kFifo) != 0) {
        ASSERT_TRUE(ApplianceTest::WriteFile(path, content));
        return;
    }
    ASSERT_TRUE(ApplianceTest::WriteFile(path, ""));
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << strerror(errno);
}

}  // namespace qvxtest
