#include <cstdio>
#include <unistd.h>

#include "core/err.h"

int TLIBCErrLogReset(const char* path)
{
    if (path == nullptr) {
        return 0;
    }
    FILE* fp = fopen(path, "w");
    if (fp == nullptr) {
        return 0;
    }
    fflush(fp);
    fsync(fileno(fp));
    return fclose(fp);
}
