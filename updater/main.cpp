// The updater's entry point: reads the command line and runs one mode: the
// usage text, the disk check of the installer, the configuration migration
// of a boot event, or the update run (updater/run/).
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "run/run.h"
#include "updater/config.h"
#include "updater/flash.h"
#include "updater/report.h"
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
bool TakeValue(int opt, const char* value, char* field, size_t size)
{
    size_t len = strlen(value);
    if (len >= size) {
        TLIBC_LOG_ERR("updater: argument of option [%c] is too long (%zu)", opt, len);
        return false;
    }
    memcpy(field, value, len + 1);
    return true;
}

// 0 when the options were read and a mode is to run, 1 after -h, -1 for a bad
// option or value.
int ReadOptions(int argc, char** argv, Options* o)
{
    int opt;
    while ((opt = getopt(argc, argv, "hgxv:r:c:p:d:")) != -1) {
        switch (opt) {
        case 'h':
            PrintUsage();
            return 1;
        case 'g':
            gbGroupUpdate = 1;
            break;
        case 'x':
            o->xFlag = true;
            break;
        case 'v':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
            }
            break;
        case 'r':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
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
            if (!TakeValue(opt, optarg, o->versionFile, sizeof(o->versionFile))) {
                return -1;
            }
            break;
        case 'd':
            if (!TakeValue(opt, optarg, gszVolume, sizeof(gszVolume))) {
                return -1;
            }
            o->diskCheck = true;
            break;
        default:
            TLIBC_LOG_ERR("updater: invalid option [%c]", opt);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An inherited "ignore" would make every wait for a child fail.
    signal(SIGCHLD, SIG_DFL);

    bool usbBoot = TENVManUtilIsUsbBoot() != 0;
    TLIBC_LOG_ERR("Start of the updater...");
    UPDTSetProgress(UPDT_STAGE_ANALYZE, 0);
    UPDTRotateLog();
    UPDTWriteLog("Start of the update...");
    snprintf(gszVolume, sizeof(gszVolume), "%s", "/volume1");

    Options o;
    int r = ReadOptions(argc, argv, &o);
    if (r != 0) {
        return r > 0 ? 0 : kExitBadUsage;
    }
    gbInstallEnv = access("/initrd", F_OK) != 0 ? 1 : 0;

    if (o.diskCheck) {
        return qvx::updater::DiskCheck();
    }
    if (o.migrate) {
        return UPDTDoConfigUpgrade(o.versionFile, o.event, 1) == 0 ? 0 : kExitBadUsage;
    }
    return qvx::updater::UpdateRun(argv[0], o, usbBoot);
}
