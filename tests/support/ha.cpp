/*
 * Drives the simulated high-availability library through files in its state directory. A marker
 * file says HA is running, and a control file holds one SYMBOL=RESULT line per symbol. The
 * library's call and space records are read back line by line, while Loaded checks this process's
 * memory maps instead.
 */
#include "ha.h"

#include <fstream>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {
namespace {

const std::string kState = "/.qvx-sim/state/tenvha/";

std::vector<std::string> Lines(const std::string& path) { return ApplianceTest::RecordLines(path); }

}  // namespace

void HaSim::SetRunning() { EXPECT_TRUE(ApplianceTest::WriteFile("/tmp/.ha.running", "")); }

void HaSim::SetResult(const std::string& symbol, int result)
{
    std::string text;
    for (const std::string& line : Lines(kState + "control")) {
        // rfind at 0 is a prefix test, so every old line for this symbol is dropped and a repeated
        // SetResult replaces the value instead of adding a second line.
        if (line.rfind(symbol + "=", 0) != 0) {
            text += line + "\n";
        }
    }
    text += symbol + "=" + std::to_string(result) + "\n";
    EXPECT_TRUE(ApplianceTest::WriteFileWhole(kState + "control", text));
}

std::vector<std::string> HaSim::Calls() { return Lines(kState + "calls"); }

std::string HaSim::DeviceOf(const std::string& space)
{
    for (const std::string& line : Lines(kState + "spaces")) {
        // A spaces line is "SPACE DEVICE"; the space in the prefix keeps "md2" from matching
        // "md20".
        if (line.rfind(space + " ", 0) == 0) {
            return line.substr(space.size() + 1);
        }
    }
    return "";
}

bool HaSim::Loaded()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libtenvha.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace qvxtest
