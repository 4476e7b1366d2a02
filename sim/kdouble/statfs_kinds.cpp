// statfs answers for file systems this machine's kernel lacks (vfat, hfsplus,
// ntfs through FUSE ...). A test mounts something real (a tmpfs) at the
// mount point and tells the double what the appliance's kernel would say
// there:
//
//     statfs mount=/volumeUSB1/usbshare magic=0x4d44 bsize=4096 blocks=1000 bfree=600 bavail=500
//
// The rule answers for the mount point and every path below it (the longest
// mount point wins); fields it leaves out keep the real answer. A "fail
// call=statfs ..." rule fails any statfs it matches.
#include <cerrno>
#include <string>
#include <sys/statfs.h>

#include "kdouble.h"

namespace {

bool Below(const std::string& path, const std::string& mount)
{
    return path.compare(0, mount.size(), mount) == 0 &&
           (path.size() == mount.size() || path[mount.size()] == '/' || mount == "/");
}

long Statfs(KdCall& c, struct statfs* out)
{
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    const KdRule* best = nullptr;
    size_t bestLen = 0;
    std::vector<KdRule> rules = kd_rules("statfs");
    for (const KdRule& r : rules) {
        const std::string* mount = r.Get("mount");
        if (mount != nullptr && Below(c.path, *mount) && (best == nullptr || mount->size() > bestLen)) {
            best = &r;
            bestLen = mount->size();
        }
    }
    if (best == nullptr) {
        return KD_PASS;
    }
    // The path must really be there: only the kind of file system is made up.
    struct statfs real;
    if (statfs(c.path.c_str(), &real) != 0) {
        return KD_PASS;
    }
    *out = real;
    out->f_type = best->Num("magic", real.f_type);
    out->f_bsize = best->Num("bsize", real.f_bsize);
    out->f_blocks = static_cast<fsblkcnt_t>(best->Num("blocks", static_cast<long>(real.f_blocks)));
    out->f_bfree = static_cast<fsblkcnt_t>(best->Num("bfree", static_cast<long>(real.f_bfree)));
    out->f_bavail = static_cast<fsblkcnt_t>(best->Num("bavail", static_cast<long>(real.f_bavail)));
    c.Set("mount", *best->Get("mount"));
    c.Set("magic", static_cast<long>(out->f_type));
    return 0;
}

__attribute__((constructor)) void Register() { kd_register_statfs(Statfs); }

}  // namespace
