#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"

int TLIBCErrLogSet(const char* path, const char* text)
{
    if (path == nullptr || text == nullptr) {
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::File fp(fopen(path, "a+"));
    if (!fp) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    // The stream is buffered: the bytes really reach the file at the flush,
    // so a full disk shows there, not at fputs.
    if (fputs(text, fp.get()) == EOF || fputc('\n', fp.get()) == EOF || fflush(fp.get()) == EOF) {
        TLIBC_ERR_SET(TLIBC_ERR_WRITE);
        return -1;
    }
    fsync(fileno(fp.get()));
    return 0;
}
