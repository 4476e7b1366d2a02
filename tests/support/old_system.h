// An appliance's settings as an old build (2150, the installed build of the
// flash profiles) left them, and what the configuration migration must make
// of them: after the update's migration "all", and after the first boot,
// whose boot events run both tables with the version file saved before the
// update. Shared by the end-to-end migration test and the demo.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvxtest {

// A file of the old system (key empty), or one key of a settings file or of
// a section of a sectioned file.
struct OldSetting {
    std::string path;
    std::string key;
    std::string section;
    std::string value;  // the file's content, or the key's value
};

// What a step writes, as the update leaves it. Rows of the boot-event steps
// also say what the first boot makes of it; every other row must come out of
// the first boot as the update left it.
struct MigratedSetting {
    std::string path;
    std::string key;  // "": the whole file
    std::string section;
    std::string afterUpdate;  // kCheckedApart: compared by the caller itself
    std::optional<std::string> afterBoot = std::nullopt;
};

// The version file the boot scripts pass with -p: the system before the update.
inline constexpr const char* kSavedVersionFile = "/etc/saved/VERSION";
// A whole file's value when the file does not exist.
inline const std::string kNoFile = "<none>";
inline const std::string kCheckedApart = "<checked by the test>";
// The boot events in the order the boot scripts raise them.
inline const std::vector<std::string> kBootEvents = {"before_network_start", "before_space_assemble",
                                                     "before_scemd_start", "before_service_start"};
// The stored passwords in the clear, as the old system held them.
inline const std::string kOldEventPass = "mail-Pa55:word";
inline const std::string kOldSmsPass = "sms secret 42";
// Where those passwords live, with the key (and section) that holds them.
inline const std::string kEventPassFile = "/etc/tenvinfo.conf";
inline const std::string kSmsFile = "/usr/tenv/etc/tenvsms.conf";

std::vector<OldSetting> OldSystemSettings();
std::vector<MigratedSetting> MigratedSettings();

// Writes every old setting; false (with the path on standard error) at the
// first that cannot be written.
bool SeedOldSystem();

// Every file the old settings or the migrated ones name, in first-named order.
std::vector<std::string> OldSystemFiles();

// "path[section]:key" of a setting.
std::string SettingLabel(const MigratedSetting& s);
// The setting as the appliance holds it now: the key's value ("" when absent)
// or the whole file (kNoFile when missing).
std::string SettingValue(const MigratedSetting& s);

using SettingSnapshot = std::map<std::string, std::string>;  // label -> value
SettingSnapshot TakeSnapshot(const std::vector<MigratedSetting>& settings);

// The crontab and the scheduler's tasks ("id name command") after the update:
// the disk test and the four backups are tasks run through the task runner,
// the power-off line runs the feasibility check.
std::string MigratedCrontab();
std::vector<std::string> MigratedTasks();
std::vector<std::string> StoredTasks();

// The clear text of a password in the current enciphered form.
std::string DecryptStored(const std::string& enciphered);

}  // namespace qvxtest
