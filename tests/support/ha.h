// Test access to the stand-in high-availability library (sim/tenvha,
// "/usr/tenv/tenvha/lib/libtenvha.so"): the results and the role it gives,
// and the calls it recorded with their arguments.
//
//   qvxtest::HaSim::SetRunning();
//   qvxtest::HaSim::SetResult("HANodeRoleGet", 2);
//   ... code under test ...
//   EXPECT_EQ(qvxtest::HaSim::Calls(), (std::vector<std::string>{"HAEnvPathInit", "HANodeRoleGet"}));
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

class HaSim {
public:
    // High availability runs: the marker "/tmp/.ha.running".
    static void SetRunning();
    // What a symbol returns from now on (HANodeRoleGet: the role); a
    // negative result makes it do nothing but record.
    static void SetResult(const std::string& symbol, int result);
    // Every call so far, oldest first: the symbol, then its arguments, each
    // after one tab ("TENVHASpaceCreate\t/dev/md2\t/dev/md2").
    static std::vector<std::string> Calls();
    // The replicated device the library made for a space ("" when none).
    static std::string DeviceOf(const std::string& space);
    // Whether this process has the library loaded now.
    static bool Loaded();
};

}  // namespace qvxtest
