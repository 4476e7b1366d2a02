/*
 * Builds a NULL-ended argv from a variadic argument list.
 */
#include "proc/proc_child.h"

namespace qvx {

int CollectArgs(const char* prog, va_list ap, const char** argv, int max)
{
    argv[0] = prog;
    int i = 1;
    for (; i <= max; ++i) {
        argv[i] = va_arg(ap, const char*);
        if (argv[i] == nullptr) {
            return i;
        }
    }
    // Once max arguments are taken with no NULL seen, the rest are dropped.
    argv[i] = nullptr;
    return i;
}

}  // namespace qvx
