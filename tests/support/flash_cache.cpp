#include "flash_cache.h"

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {
namespace {

const std::string kState = "/.qvx-sim/state/tenvflashcache/";

std::vector<std::string> Lines(const std::string& name) { return ApplianceTest::RecordLines(kState + name); }

// Reads the whole file and writes it back with the line appended.
void Append(const std::string& name, const std::string& line)
{
    std::string text = ApplianceTest::ReadFile(kState + name);
    EXPECT_TRUE(ApplianceTest::WriteFileWhole(kState + name, text + line + "\n"));
}

}  // namespace

void FlashCacheSim::SetResult(const std::string& symbol, int result)
{
    std::string text;
    for (const std::string& line : Lines("control")) {
        // Drops an earlier line for the same symbol so the last setting wins and other lines keep
        // their order; "X#2=" does not match "X".
        if (line.rfind(symbol + "=", 0) != 0) {
            text += line + "\n";
        }
    }
    text += symbol + "=" + std::to_string(result) + "\n";
    EXPECT_TRUE(ApplianceTest::WriteFileWhole(kState + "control", text));
}

void FlashCacheSim::Config(const std::vector<std::string>& fields)
{
    // In a void function a failed ASSERT returns at once, so nothing is filed for fewer than five
    // or more than nine fields.
    ASSERT_GE(fields.size(), 5u);
    ASSERT_LE(fields.size(), 9u);
    std::string line;
    for (size_t i = 0; i < 9; i++) {
        // Always nine fields: five given yields four "0" settings.
        line += (i == 0 ? "" : "\t") + (i < fields.size() ? fields[i] : std::string("0"));
    }
    Append("configs", line);
}

std::vector<std::string> FlashCacheSim::Configs() { return Lines("configs"); }

void FlashCacheSim::Device(const std::string& dev, const std::string& below, const std::string& ssd, uint64_t kib)
{
    // An empty file is made at the device path so the path exists.
    EXPECT_TRUE(ApplianceTest::WriteFile(dev, ""));
    Append("devices", dev + "\t" + below + "\t" + ssd + "\t" + std::to_string(kib));
}

std::vector<std::string> FlashCacheSim::Devices() { return Lines("devices"); }

std::vector<std::string> FlashCacheSim::Calls() { return Lines("calls"); }

std::vector<std::string> FlashCacheSim::CallsOf(const std::string& symbol)
{
    std::vector<std::string> out;
    for (const std::string& line : Calls()) {
        // Matching the tab stops a symbol from matching a longer one it is a prefix of; a bare
        // symbol line is a call without arguments and gives "".
        if (line.rfind(symbol + "\t", 0) == 0) {
            out.push_back(line.substr(symbol.size() + 1));
        } else if (line == symbol) {
            out.push_back("");
        }
    }
    return out;
}

}  // namespace qvxtest
