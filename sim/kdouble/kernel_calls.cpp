// The appliance kernel's small calls: the attribute command (403, only
// recorded), the share-folder permission check (413) and the flash driver's
// buffer (405), answering what the control file says.
#include "kdouble.h"
#include "core/kernel.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The path a call names: a descriptor of the caller's ("/proc/self/fd/N",
// the file it holds) as the file's own path, as the kernel resolves it.
std::string PathOf(const char* path)
{
    constexpr std::string_view kSelf = "/proc/self/fd/";
    if (path == nullptr) {
        return "";
    }
    const std::string_view p(path);
    if (p.size() > kSelf.size() && p.substr(0, kSelf.size()) == kSelf &&
        p.find_first_not_of("0123456789", kSelf.size()) == std::string_view::npos) {
        const std::string held = kd_fd_path(atoi(path + kSelf.size()));
        if (!held.empty()) {
            return held;
        }
    }
    return path;
}

long AttrCmd(KdCall& c, const long a[6])
{
    c.path = PathOf(reinterpret_cast<const char*>(a[0]));
    c.Set("cmd", std::to_string(static_cast<int>(a[1])));
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    return kd_answer(c, 0);
}

// By default the kernel manages every share folder (1): the caller leaves it alone.
long AclCheck(KdCall& c, const long a[6])
{
    const char* path = reinterpret_cast<const char*>(a[0]);
    c.path = path != nullptr ? path : "";
    c.Set("id", static_cast<long>(static_cast<int>(a[1])));
    c.Set("kind", static_cast<long>(static_cast<int>(a[2])));
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    return kd_answer(c, 1);
}

long MtdBuf(KdCall& c, const long a[6])
{
    c.Set("arg", static_cast<long>(static_cast<int>(a[0])));
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    return kd_answer(c, 0);
}

__attribute__((constructor)) void Register()
{
    kd_register_syscall(TENV_NR_ATTR_CMD, AttrCmd);
    kd_register_syscall(TENV_NR_ACL_CHECK, AclCheck);
    kd_register_syscall(TENV_NR_MTD_BUF, MtdBuf);
}

}  // namespace
