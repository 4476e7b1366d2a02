#include "config/steps/settings_hold.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "step_log.h"
#include "updater/config.h"

int UpdateNtpdToNtpClient(void)
{
    // Read and moved under one hold of the settings lock: a value another
    // writer gives the old switch meanwhile is the one moved.
    qvx::updater::SettingsHold settings("UpdateNtpdToNtpClient");
    if (!settings.ok()) {
        return -1;
    }
    char value[32] = "";
    const bool move = settings.Get("run_ntpd", value, sizeof(value)) > 0;
    if (!move) {
        STEP_LOG_ERR_STATE("Failed to get run_ntpd in /etc/tenvinfo.conf. ");
    }
    // The step runs again at every boot after the update. The old system
    // had no time server: the server is off where the old switch moves, and
    // where a settings file of any age has no server switch yet, so that it
    // ends with the key the daemon reads; a server the user switched on
    // since stays on.
    char server[32] = "";
    const bool serverOff = move || settings.Get("run_ntp_server", server, sizeof(server)) <= 0;
    if (!serverOff) {
        return 0;
    }
    // One write: a boot cut short between two writes would leave the old
    // switch beside the new one, and the next boot would move it again over
    // what the user set on the new one meanwhile.
    qvx::SzHash set(64);
    qvx::SzHash remove(64);
    bool ok = set && remove;
    if (ok && move) {
        ok = TLIBCSzHashSetValue(set.addr(), "run_ntp_client", value) >= 0 &&
             TLIBCSzHashSetValue(remove.addr(), "run_ntpd", "1") >= 0;
    }
    if (ok && serverOff) {
        ok = TLIBCSzHashSetValue(set.addr(), "run_ntp_server", "no") >= 0;
    }
    if (ok && settings.SetKeys(set.get(), remove.get()) >= 0) {
        return 0;
    }
    if (move) {
        STEP_LOG_ERR_STATE("Failed to add run_ntp_client in /etc/tenvinfo.conf. ");
        STEP_LOG_ERR_STATE("Failed to remove run_ntpd in /etc/tenvinfo.conf. ");
    }
    STEP_LOG_ERR_STATE("Failed to add run_ntp_server in /etc/tenvinfo.conf. ");
    return -1;
}
