// The package's VERSION file and the installed system's version files, damaged
// or planted, read and then compared as the update run does.
#include <string>
#include <sys/stat.h>

#include "fuzz_input.h"
#include "updater/check.h"

namespace {

const std::string kPackage = "/tmp/fuzz-package";
const std::string kRoot = "/tmp/fuzz-root";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    mkdir(kPackage.c_str(), 0755);
    mkdir(kRoot.c_str(), 0755);
    mkdir((kRoot + "/etc.defaults").c_str(), 0755);
    // Three files, each up to a NUL: the package's VERSION, then the
    // installed VERSION and tenvinfo.conf.
    qvxfuzz::Input in(data, size);
    const int mode = in.Byte() & 1;
    qvxfuzz::WriteFile(kPackage + "/VERSION", in.Text(4096));
    qvxfuzz::WriteFile(kRoot + "/etc.defaults/VERSION", in.Text(4096));
    qvxfuzz::WriteFile(kRoot + "/etc.defaults/tenvinfo.conf", in.Text(4096));

    UPDT_PATCH_VERSION patch;
    memset(&patch, 0x7f, sizeof(patch));
    int err = 0;
    const int patchOk = UPDTGetPatchVersion(kPackage.c_str(), &patch, &err);
    UPDT_SYS_VERSION sys;
    memset(&sys, 0x7f, sizeof(sys));
    const int sysOk = UPDTGetSystemVersion(kRoot.c_str(), &sys, &err);
    if (patchOk == 0) {
        qvxfuzz::RequireField(patch.unique, "a model name without its NUL");
    }
    if (sysOk == 0) {
        qvxfuzz::RequireField(sys.unique, "a model name without its NUL");
    }
    if (patchOk == 0 && sysOk == 0) {
        // In the installer environment: no sentence goes to the message file.
        UPDTCheckVersion(&sys, &patch, 1, mode, &err);
    }
    return 0;
}
