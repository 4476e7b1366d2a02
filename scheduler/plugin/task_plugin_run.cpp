/*
 * Passes a task change to the plugin scripts. It sets RESULT, then the fields of each given task
 * as arguments prefixed ORG_ or NEW_, then runs the requested phase. It needs a plugin that
 * TENVSchedTaskPluginInit left ready.
 */
#include <string>

#include "core/err.h"
#include "scheduler/task_plugin.h"

namespace {

// Every value reaches the scripts cut to 31 characters.
constexpr size_t kValueSize = 32;

// The fifteen arguments of one side, in the order the scripts have always
// received them; false when one cannot be set.
bool ExportTask(TLIBPLUGIN* h, const char* prefix, const TENV_SCHED_TASK* t)
{
    std::string name;
    auto set = [&](const char* key, std::string value) {
        // Keeps 31 characters plus the NUL, e.g. a 40-character name reaches the scripts as its
        // first 31.
        if (value.size() >= kValueSize) {
            value.resize(kValueSize - 1);
        }
        // The same string is rebuilt for each key, e.g. prefix NEW_ and key NAME give NEW_NAME.
        name.assign(prefix).append(key);
        return TLIBCPluginSetArg(h, name.c_str(), value.c_str()) == 0;
    };
    using std::to_string;
    // The && chain stops at the first argument that cannot be set, and the arguments after it are
    // not set.
    return set("TASK_ID", to_string(t->id)) && set("BACKEND", to_string(t->backend)) &&
           set("OWNER", to_string(t->owner)) && set("NAME", t->name) && set("STATE", to_string(t->state)) &&
           set("TYPE", to_string(t->type)) && set("APP", t->app) && set("YEAR", to_string(t->startYear)) &&
           set("MONTH", to_string(t->startMonth)) && set("DAY", to_string(t->startDay)) &&
           set("HOUR", to_string(t->runHour)) && set("MIN", to_string(t->runMin)) &&
           set("REPEAT_HOUR", to_string(t->repeatHour)) && set("LAST_WORK_HOUR", to_string(t->lastWorkHour)) &&
           set("WEEK", t->week);
}

}  // namespace

int TENVSchedTaskPluginRun(int phase, TENV_SCHED_PLUGIN* pPlugin)
{
    // Refuses an unready plugin without setting an error code.
    if (pPlugin == nullptr || pPlugin->plugin.ready == 0) {
        return -1;
    }
    if (pPlugin->pOrgTask == nullptr && pPlugin->pNewTask == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TLIBPLUGIN* h = &pPlugin->plugin;
    if (TLIBCPluginSetIntArg(h, "RESULT", pPlugin->result) != 0 ||
        (pPlugin->pOrgTask != nullptr && !ExportTask(h, "ORG_", pPlugin->pOrgTask)) ||
        (pPlugin->pNewTask != nullptr && !ExportTask(h, "NEW_", pPlugin->pNewTask))) {
        return -1;
    }
    return TLIBCPluginAction(phase, h);
}
