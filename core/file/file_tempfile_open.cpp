/*
 * Creates a unique file from a mkstemp template, which is rewritten in place with the chosen name,
 * and opens it as a write stream.
 */
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/err.h"
#include "core/file.h"

FILE* TLIBCFileTempfileOpen(char* tmpl)
{
    if (tmpl == nullptr) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return nullptr;
    }
    int fd = mkstemp64(tmpl);
    if (fd < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return nullptr;
    }
    FILE* fp = fdopen(fd, "w");
    if (fp == nullptr) {
        // If the stream cannot be made, the new file is closed and removed, so a failure leaves
        // nothing behind.
        close(fd);
        unlink(tmpl);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return nullptr;
    }
    return fp;
}
