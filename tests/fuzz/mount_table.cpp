// The kernel's mount table as the file-system functions read it, with lines
// the fuzzer writes: the target puts a file of its own over this process's
// "/proc/self/mounts" in a mount namespace of its own.
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

#include "fs/mount_table.h"
#include "fuzz_input.h"
#include "qvx/raii.h"
#include "storage/fs.h"

namespace {

const char kTable[] = "/tmp/fuzz-mounts";

void PlaceTable()
{
    static bool placed = false;
    if (placed) {
        return;
    }
    qvxfuzz::WriteFile(kTable, "");
    const std::string self = "/proc/" + std::to_string(getpid()) + "/mounts";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(kTable, self.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        qvxfuzz::Fail("cannot put the table over /proc/self/mounts");
    }
    placed = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    PlaceTable();
    qvxfuzz::Input in(data, size);
    const int cb = in.Byte() % 64;
    const std::string path = in.Text(64);
    qvxfuzz::WriteFile(kTable, in.Rest());

    std::vector<qvx::storage::MountEntry> entries;
    qvx::storage::ReadMountTable(&entries);
    TENVFSHasMountPoint(path.c_str());
    char dev[64];
    TENVFSVolPathToDevPath(path.c_str(), dev, cb);
    TENVFSVolPathToDevPath(path.c_str(), dev, sizeof(dev));
    TENVGetFSType(path.c_str(), 0);
    const FS_PATH_FILTER filter = {path.c_str(), 0};
    qvx::SzList list(TLIBCSzListAlloc(0));
    TENVFSPathEnum(&filter, list.addr());
    FS_INFO** infos = nullptr;
    if (FSInfoGetAll(list.get(), &infos) >= 0 && infos != nullptr) {
        for (int i = 0; i < list.get()->nItem; ++i) {
            FSInfoFree(infos[i]);
        }
        free(infos);
    }
    return 0;
}
