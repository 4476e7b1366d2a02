/*
 * Tells the directory service plugins about a change of domain membership. It reads the current
 * domain name and, when in a domain, its SID; then it raises the leave event for the old domain
 * and the join event for the current one. Nothing is raised when the machine was and still is in a
 * domain with the same SID. Event owns one plugin handle and releases it on destruction only when
 * it was initialised.
 */
#include <cstring>
#include <syslog.h>

#include "core/plugin.h"
#include "shares/win.h"

namespace {

// One handle per event, released with the holder.
class Event {
public:
    explicit Event(const char* name) : ok_(TLIBCPluginInit("dirsvs", name, &h_) == 0) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event()
    {
        if (ok_) {
            TLIBCPluginExit(&h_);
        }
    }
    bool ok() const { return ok_; }
    // Runs the event's scripts after the change, for the domain named.
    void Raise(const char* szDomain)
    {
        // Any argument that cannot be set skips the action, so a script never runs with part of
        // its arguments.
        if (TLIBCPluginSetArg(&h_, "TYPE", "domain") != 0 || TLIBCPluginSetArg(&h_, "DOMAIN", szDomain) != 0 ||
            TLIBCPluginSetIntArg(&h_, "RESULT", 0) != 0) {
            syslog(LOG_ERR, "%s:%d failed to set plugin arguments", __FILE_NAME__, __LINE__);
            return;
        }
        TLIBCPluginAction(TLIBC_PLUGIN_POST, &h_);
    }

private:
    TLIBPLUGIN h_{};
    bool ok_;
};

}  // namespace

void WINIDirsvsPluginNotify(const char* szOldName, const char* szOldSid, int bWasDomain)
{
    char name[256] = {};
    char sid[1024] = {};
    int bDomain = 0;
    if (WINIQuery1(name, sizeof(name), &bDomain, nullptr) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to get domain info.", __FILE_NAME__, __LINE__);
        return;
    }
    // The SID is only read when in a domain; otherwise it stays empty.
    if (bDomain != 0 && TENVWinDomSidGet(sid, sizeof(sid)) != 1) {
        syslog(LOG_ERR, "%s:%d Failed to get domain sid.", __FILE_NAME__, __LINE__);
        return;
    }
    Event join("dirsvs_join");
    Event leave("dirsvs_leave");
    // Both handles must be ready before either event runs, so a leave is never raised without the
    // matching join.
    if (!join.ok() || !leave.ok()) {
        syslog(LOG_ERR, "%s:%d failed Init Plugins", __FILE_NAME__, __LINE__);
        return;
    }
    if (bWasDomain != 0) {
        // For example, old and current SID equal raises nothing; a different SID raises leave with
        // the old name, then join with the new one.
        if (bDomain != 0 && szOldSid != nullptr && strcmp(szOldSid, sid) == 0) {
            return;  // still the same domain
        }
        leave.Raise(szOldName != nullptr ? szOldName : "");
    }
    if (bDomain != 0) {
        join.Raise(name);
    }
}
