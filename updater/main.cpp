// The updater's entry point: reads the command line and runs one mode: the
// usage text, the disk check of the installer, the configuration migration
// of a boot event, or the update run (updater/run/).
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "run/run.h"
#include "updater/config.h"
#include "updater/flash.h"
#include "updater/state.h"

using qvx::updater::kExitBadUsage;
using qvx::updater::Options;

namespace {

void PrintBanner()
{
    puts("==================================================================");
    puts(" QVX system updater");
    puts(" applies an update package, migrates the configuration at boot");
    puts("==================================================================");
}

void PrintUsage()
{
    PrintBanner();
    puts("updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]");
    puts(" -g: for group update");
    puts(" -c: Do configuration upgrade");
    puts(" -p: version file path for '-c' option ");
    puts(" -v: specify an avaible volume for upgrade task.");
    puts(" -x: decompress hda1.tgz to TenvUpgrade.tar, default to mv hda1.tgz to TenvUpgrade.tar.gz");
    puts(" -d: specify an upd@ter path and check version of system on disk.");
}

// Copies an option's value into its field. A value that does not fit is
// refused rather than cut: a shortened path names another volume or file.
bool TakeValue(int opt, const char* value, char* field, size_t size, std::string* pError)
{
    size_t len = strlen(value);
    if (len >= size) {
        *pError =
            "updater: argument of option [" + std::string(1, char(opt)) + "] is too long (" + std::to_string(len) + ")";
        return false;
    }
    memcpy(field, value, len + 1);
    return true;
}

enum class Read { kMode, kHelp, kBad };

// Reads the options, writing nothing (getopt's own message aside): an
// update run must hold the update lock before it writes its first record.
// kBad comes with the line to log in *pError.
Read ReadOptions(int argc, char** argv, Options* o, std::string* pError)
{
    int opt;
    while ((opt = getopt(argc, argv, "hgxv:r:c:p:d:")) != -1) {
        switch (opt) {
        case 'h':
            return Read::kHelp;
        case 'g':
            gbGroupUpdate = 1;
            break;
        case 'x':
            o->xFlag = true;
            break;
        case 'v':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume), pError)) {
                return Read::kBad;
            }
            break;
        case 'r':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume), pError)) {
                return Read::kBad;
            }
            o->rFlag = true;
            break;
        case 'c':
            // An event name is only compared, never used as a path: a cut
            // name matches no event and is refused there.
            snprintf(o->event, sizeof(o->event), "%s", optarg);
            o->migrate = true;
            break;
        case 'p':
            if (!TakeValue(opt, optarg, o->versionFile, sizeof(o->versionFile), pError)) {
                return Read::kBad;
            }
            break;
        case 'd':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume), pError)) {
                return Read::kBad;
            }
            o->diskCheck = true;
            break;
        default:
            *pError = "updater: invalid option [" + std::string(1, char(opt)) + "]";
            return Read::kBad;
        }
    }
    return Read::kMode;
}

}  // namespace

int main(int argc, char** argv)
{
    // An inherited "ignore" would make every wait for a child fail.
    signal(SIGCHLD, SIG_DFL);

    bool usbBoot = TENVManUtilIsUsbBoot() != 0;
    snprintf(gszVolume, sizeof(gszVolume), "%s", "/volume1");
    Options o;
    std::string error;
    const Read read = ReadOptions(argc, argv, &o, &error);
    gbInstallEnv = access("/initrd", F_OK) != 0 ? 1 : 0;
    if (read == Read::kMode && !o.diskCheck && !o.migrate) {
        return qvx::updater::UpdateRun(argv[0], o, usbBoot);
    }
    // Every other mode takes the update lock before its start records: the
    // disk check and a boot event's migration are jobs of the whole
    // appliance as an update is (the check mounts the system partition where
    // the update reaches it and unmounts it by force, the migration runs the
    // steps an update runs at its end), and the start records of any mode
    // would go over those of a running update, which the management software
    // reads. Without it the usage text and a bad option's line still come,
    // with no record written.
    if (qvx::updater::TakeUpdateLock() != 0 && read == Read::kMode) {
        return qvx::updater::kErrBusy;
    }
    qvx::updater::StartRecords();
    if (read == Read::kHelp) {
        PrintUsage();
        return 0;
    }
    if (read == Read::kBad) {
        TLIBC_LOG_ERR("%s", error.c_str());
        return kExitBadUsage;
    }
    if (o.diskCheck) {
        return qvx::updater::DiskCheck();
    }
    return UPDTDoConfigUpgrade(o.versionFile, o.event, 1) == 0 ? 0 : kExitBadUsage;
}
