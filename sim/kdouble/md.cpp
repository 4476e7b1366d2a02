// The md driver of the appliance's kernel: the requests on "/dev/mdN" answered
// from the md model (/.qvx-sim/state/md/arrays/mdN, written by qvxsim-md).
// An array the model lacks is one the kernel does not know: ENODEV.
//   GET_ARRAY_INFO 0x80480911  72 bytes: major version 0, minor 4, level 16,
//                              size KiB 20, raid disks 28, active 48, spare 60
//   array status   0x80040961  32-bit word "status"
//   resync status  0x80180960  three 64-bit words: running, done, total
//   BLKGETSIZE64               "bytes" when the model gives it, else the
//                              device's own answer (a loop device)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/fs.h>
#include <map>
#include <string>

#include "kdouble.h"
#include "md_model.h"

namespace {

constexpr unsigned long kGetArrayInfo = 0x80480911UL;
constexpr unsigned long kArrayStatus = 0x80040961UL;
constexpr unsigned long kResyncStatus = 0x80180960UL;

bool IsMdRequest(const char* path, unsigned long request)
{
    return kd_md_number(path) >= 0 &&
           (request == kGetArrayInfo || request == kArrayStatus || request == kResyncStatus || request == BLKGETSIZE64);
}

long Fail(int e)
{
    errno = e;
    return -1;
}

long MdRequest(KdCall& c, int, unsigned long request, void* arg)
{
    c.request = request == kGetArrayInfo   ? "GET_ARRAY_INFO"
                : request == kArrayStatus  ? "ARRAY_STATUS"
                : request == kResyncStatus ? "RESYNC_STATUS"
                                           : "BLKGETSIZE64";
    if (int e = kd_fault(c)) {
        return Fail(e);
    }
    std::map<std::string, std::string> a;
    if (!kd_md_array(kd_md_number(c.path.c_str()), &a)) {
        return Fail(ENODEV);
    }
    auto num = [&](const char* key) { return a.count(key) != 0 ? strtoll(a[key].c_str(), nullptr, 0) : 0LL; };
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    unsigned char* out = static_cast<unsigned char*>(arg);
    if (request == kGetArrayInfo) {
        memset(out, 0, 72);
        kd_put_le32(out + 0, uint32_t(num("major")));
        kd_put_le32(out + 4, uint32_t(num("minor")));
        kd_put_le32(out + 16, uint32_t(num("level")));
        kd_put_le32(out + 20, uint32_t(num("size_kib")));
        kd_put_le32(out + 28, uint32_t(num("raid")));
        kd_put_le32(out + 48, uint32_t(num("active")));
        kd_put_le32(out + 60, uint32_t(num("spare")));
        c.out = 72;
    } else if (request == kArrayStatus) {
        kd_put_le32(out, uint32_t(num("status")));
        c.out = 4;
    } else if (request == kResyncStatus) {
        kd_put_le64(out, uint64_t(num("running")));
        kd_put_le64(out + 8, uint64_t(num("done")));
        kd_put_le64(out + 16, uint64_t(num("total")));
        c.out = 24;
    } else {
        if (a.count("bytes") == 0) {
            c.record = false;
            return KD_PASS;
        }
        kd_put_le64(out, uint64_t(num("bytes")));
        c.out = 8;
    }
    return 0;
}

__attribute__((constructor)) void Register() { kd_register_ioctl(IsMdRequest, MdRequest); }

}  // namespace
