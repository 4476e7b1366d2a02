// The BIOS control device /dev/tenvbios: the board's expansion-unit support
// word (request 0x80044B29, a read of one 32-bit word). The word is 0 (no
// support) unless an "answer" rule gives another:
//     answer path=/dev/tenvbios req=EBOX_SUPPORT value=1
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kdouble.h"

namespace {

constexpr unsigned long kEBoxSupport = 0x80044B29UL;

bool IsBiosRequest(const char* path, unsigned long request)
{
    return strcmp(path, "/dev/tenvbios") == 0 && request == kEBoxSupport;
}

long EBoxSupport(KdCall& c, int, unsigned long, void* arg)
{
    c.request = "EBOX_SUPPORT";
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    int32_t word = static_cast<int32_t>(kd_answer(c, 0));
    memcpy(arg, &word, sizeof word);
    c.out = sizeof word;
    c.Set("word", word);
    return 0;
}

__attribute__((constructor)) void Register() { kd_register_ioctl(IsBiosRequest, EBoxSupport); }

}  // namespace
