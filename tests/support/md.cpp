/*
 * Changes the appliance's md model only by running the sim's md writer with a verb and arguments.
 * It checks the model by the files the writer leaves under its state directory. Arrays are named
 * mdN from their number, and key lists pass through as further arguments in the order given.
 */
#include "md.h"

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {
namespace {

const std::string kWriter = "/usr/tenv/bin/qvxsim-md";
const std::string kModel = "/.qvx-sim/state/md";

void Write(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), kWriter);
    ApplianceTest::RunChecked(argv);
}

std::string Md(int md) { return "md" + std::to_string(md); }

}  // namespace

void MdSim::Array(int md, const std::vector<std::string>& keys)
{
    std::vector<std::string> argv{"array", Md(md)};
    // The caller's keys follow the array name unchanged, so their format is whatever the writer
    // accepts.
    argv.insert(argv.end(), keys.begin(), keys.end());
    Write(argv);
}

void MdSim::Member(int md, const std::string& dev, const std::string& state, const std::string& slot)
{
    Write({"member", Md(md), dev, state, slot});
}

void MdSim::Stop(int md) { Write({"stop", Md(md)}); }

bool MdSim::Exists(int md) { return ApplianceTest::PathExists(kModel + "/arrays/" + Md(md)); }

void MdSim::Superblock(const std::string& dev, const std::vector<std::string>& keys)
{
    std::vector<std::string> argv{"sb", dev};
    argv.insert(argv.end(), keys.begin(), keys.end());
    Write(argv);
}

bool MdSim::HasSuperblock(const std::string& dev)
{
    // Superblocks are stored by bare device name, so "/dev/sda1" and "sda1" check the same file.
    std::string name = dev.rfind("/dev/", 0) == 0 ? dev.substr(5) : dev;
    return ApplianceTest::PathExists(kModel + "/sb/" + name);
}

void MdSim::Disk(const std::string& name, unsigned long long sectors)
{
    Write({"disk", name, std::to_string(sectors)});
}

void MdSim::Partition(const std::string& disk, int n, unsigned long long sectors)
{
    Write({"part", disk, std::to_string(n), std::to_string(sectors)});
}

}  // namespace qvxtest
