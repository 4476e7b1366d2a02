/*
 * Keeps the simulated expansion units' state as plain files, one directory per host under the
 * simulation's state directory, while the support word goes to the kernel double as an answer
 * rule. Each setter reads the current file, changes it and writes the whole file back: pins as
 * "bank=value" lines, info as "key=value" lines, and commands read back one number per record
 * line.
 */
#include "ebox.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "appliance.h"
#include "kdouble.h"

namespace qvxtest {

namespace {

const std::string kState = "/.qvx-sim/state/ebox/";

std::string HostDir(int host) { return kState + "host" + std::to_string(host) + "/"; }

// Numbers are parsed with base 0, so "0x10" and "16" both give 16; a line without '=' is skipped.
std::map<unsigned, unsigned> ReadPins(int host)
{
    std::map<unsigned, unsigned> pins;
    std::istringstream in(ApplianceTest::ReadFile(HostDir(host) + "pins"));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) {
            pins[std::stoul(line.substr(0, eq), nullptr, 0)] = std::stoul(line.substr(eq + 1), nullptr, 0);
        }
    }
    return pins;
}

}  // namespace

void EBoxSim::SetSupportWord(long word)
{
    KDouble::AddRule("answer path=/dev/tenvbios req=EBOX_SUPPORT value=" + std::to_string(word));
}

void EBoxSim::AddHost(int host, const std::string& info)
{
    std::string dir = HostDir(host);
    // Removing the directory first drops every file of an earlier host N, its pins, commands and
    // failures included.
    std::filesystem::remove_all(dir);
    if (info.empty()) {
        std::filesystem::create_directories(dir);
    } else {
        ApplianceTest::WriteFileWhole(dir + "tenv_pm_info", info);
    }
}

void EBoxSim::SetInfoKey(int host, const std::string& key, const std::string& value)
{
    std::istringstream in(ApplianceTest::ReadFile(HostDir(host) + "tenv_pm_info"));
    std::string line, out;
    bool found = false;
    while (std::getline(in, line)) {
        // The match includes the '=', so key "EMID" does not match a line "EMIDX=..."; every
        // matching line is replaced.
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            line = key + "=" + value;
            found = true;
        }
        out += line + "\n";
    }
    if (!found) {
        out += key + "=" + value + "\n";
    }
    ApplianceTest::WriteFileWhole(HostDir(host) + "tenv_pm_info", out);
}

void EBoxSim::SetPin(int host, unsigned bank, unsigned value)
{
    auto pins = ReadPins(host);
    // The map keeps banks sorted, so the file is rewritten in ascending bank order, all in
    // decimal.
    pins[bank] = value;
    std::string text;
    for (const auto& [b, v] : pins) {
        text += std::to_string(b) + "=" + std::to_string(v) + "\n";
    }
    ApplianceTest::WriteFileWhole(HostDir(host) + "pins", text);
}

unsigned EBoxSim::Pin(int host, unsigned bank)
{
    auto pins = ReadPins(host);
    auto it = pins.find(bank);
    // A bank never set reads as 0.
    return it != pins.end() ? it->second : 0;
}

std::vector<unsigned> EBoxSim::Commands(int host)
{
    std::vector<unsigned> words;
    for (const std::string& line : ApplianceTest::RecordLines(HostDir(host) + "commands")) {
        // Each recorded line is parsed with base 0: "0x1f" gives 31.
        words.push_back(static_cast<unsigned>(std::stoul(line, nullptr, 0)));
    }
    return words;
}

void EBoxSim::ClearCommands(int host) { ApplianceTest::WriteFile(HostDir(host) + "commands", ""); }

void EBoxSim::FailGpio(int host, const std::string& steps)
{
    ApplianceTest::WriteFileWhole(HostDir(host) + "fail", steps);
}

std::string EBoxSim::Info(const std::string& deviceId, const std::string& emid, const std::string& unique,
                          const std::string& devices, const std::string& sataHost, const std::string& portNo)
{
    return "vendorid=1095\ndeviceid=" + deviceId + "\nEMID=" + emid + "\nUnique=" + unique +
           "\ntenv_device_list=" + devices + "\ndeepsleep_support=no\nerror_handle=no\nsata_host=" + sataHost +
           "\nport_no=" + portNo + "\n";
}

}  // namespace qvxtest
