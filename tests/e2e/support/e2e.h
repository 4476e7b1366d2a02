// Runs of the real updater in the simulated appliance: a package in the
// update directory, the program started as the management software starts
// it, and what the run left on the flash, the boot device and the volume.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "appliance.h"
#include "flash.h"
#include "package.h"

namespace e2e {

inline constexpr const char* kUpdateDir = "/volume1/upd@te";
inline constexpr const char* kProgressFile = "/tmp/update.progress";
inline constexpr const char* kMessageFile = "/tmp/update.message";
inline constexpr const char* kUpdateLog = "/var/log/tenvupdate.log";
inline constexpr const char* kCongratulation = "Congratulation!! The update has been completed!!";
// The line of the migration for "all" that an update starts.
inline constexpr const char* kMigrationLine = "Original version number before upgrade: 2150, event: all";

// One entry of the FIS directory as the flash holds it.
using FisEntry = qvxtest::FisEntry;

class E2ETest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override;

    // Back to the fresh appliance of SetUp, for the next case of a table.
    static void Fresh();
    static void Prepare();

    static bool BootDevice() { return Profile() == "bootdev"; }

    // The next release for this appliance, carrying the updater under test.
    static qvxtest::PackageSpec Package();
    // Builds the package into the update directory and runs its updater.
    static qvxtest::RunResult Update(const qvxtest::PackageSpec& spec, const std::vector<std::string>& args = {});
    // Runs the updater under test (argv[0] its path in the build, unless given).
    static qvxtest::RunResult Updater(const std::vector<std::string>& args, const std::string& argv0 = "");

    // The package's updater started in a child of its own as the management
    // software starts it, not waited for: its pid, or -1.
    static pid_t StartUpdater();
    // Waits until a stop rule of the kernel double holds a process (the pids
    // held), or the run started as pid ends (none; *status says how).
    static std::vector<int> WaitHeld(pid_t pid, int* status);

    // The progress record without its trailing blanks ("R:0").
    static std::string Progress();

    // What the run must leave unchanged when it fails: the whole flash, or the
    // files on the boot device.
    static std::string DeviceState();
    // The files of the boot device (name -> content).
    static std::map<std::string, std::string> BootFiles();
    // The FIS directory on the flash.
    static std::vector<FisEntry> Fis();

    // Expects the images of spec on the flash or the boot device.
    static void ExpectImagesInstalled(const qvxtest::PackageSpec& spec);

    // Puts an installed system onto the disk's system partition ("/dev/sda1"):
    // the files under their paths in the root ("etc.defaults/VERSION" ...).
    static void PutSystemPartition(const std::map<std::string, std::string>& files);
    // A file of the system partition ("" when missing).
    static std::string SystemPartitionFile(const std::string& path);
};

}  // namespace e2e
