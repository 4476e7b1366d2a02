/*
 * Turns an event name and a version file into a run of the step tables. The event name becomes a
 * code, the file's buildnumber value becomes the old build, and both go to RunConfigStepsTables.
 * Any bad input returns -1 before a step runs.
 */
#include <charconv>
#include <cstring>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/config_tables.h"
#include "updater/config.h"

// The match is exact and case-sensitive; an unknown name gives 0, which the caller rejects.
static uint32_t EventCode(const char* name)
{
    static const struct {
        const char* name;
        uint32_t code;
    } kEvents[] = {
        {"before_service_start", UPDT_EVENT_BEFORE_SERVICE_START},
        {"before_network_start", UPDT_EVENT_BEFORE_NETWORK_START},
        {"before_space_assemble", UPDT_EVENT_BEFORE_SPACE_ASSEMBLE},
        {"before_scemd_start", UPDT_EVENT_BEFORE_SCEMD_START},
        {"all", UPDT_EVENT_ALL},
    };
    for (const auto& e : kEvents) {
        if (strcmp(name, e.name) == 0) {
            return e.code;
        }
    }
    return 0;
}

// The leading decimal digits of the build number; 0 when there are none or
// they do not fit 32 bits.
static uint32_t BuildNumber(const char* text)
{
    uint32_t build = 0;
    // Trailing text is ignored: "3150abc" gives 3150, while "abc" or a value past 32 bits gives an
    // error and so 0.
    auto [ptr, ec] = std::from_chars(text, text + strlen(text), build);
    (void)ptr;
    return ec == std::errc() ? build : 0;
}

namespace qvx::updater {

int DoConfigUpgradeTables(const UPDT_CONFIG_TABLES* tables, const char* versionFile, const char* event, int bothTables)
{
    if (versionFile == nullptr || *versionFile == '\0' || event == nullptr) {
        TLIBC_LOG_ERR("bad parameters");
        return -1;
    }
    uint32_t code = EventCode(event);
    if (code == 0) {
        TLIBC_LOG_ERR("bad parameters: %s", event);
        return -1;
    }
    char value[64] = "";
    // A result of 0 or below stops the run before any step.
    if (TLIBCFileGetKeyValue(versionFile, "buildnumber", value, sizeof(value), 0) <= 0) {
        TLIBC_LOG_ERR("failed to get buildnumber from %s", versionFile);
        return -1;
    }
    uint32_t build = BuildNumber(value);
    // A zero build is refused, since it is also what a failed parse gives.
    if (build == 0) {
        TLIBC_LOG_ERR("bad original version number: %s, event: %s", value, event);
        return -1;
    }
    TLIBC_LOG_ERR("Original version number before upgrade: %s, event: %s", value, event);
    // The tables try every row even after a failure, so -1 can follow partial work.
    return RunConfigStepsTables(tables, build, code, bothTables) == 0 ? 0 : -1;
}

}  // namespace qvx::updater

// The C entry point, bound to the built-in tables.
int UPDTDoConfigUpgrade(const char* versionFile, const char* event, int bothTables)
{
    return qvx::updater::DoConfigUpgradeTables(&gConfigTables, versionFile, event, bothTables);
}
