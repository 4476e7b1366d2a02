/*
 * Works like realloc, but on failure the old block is freed; a size of 0 frees the block and
 * returns null.
 */
#include <cstdlib>

#include "core/str.h"

void* TLIBCReallocOrFree(void* p, size_t n)
{
    if (n == 0) {
        free(p);
        return nullptr;
    }
    if (p == nullptr) {
        return malloc(n);
    }
    void* q = realloc(p, n);
    if (q == nullptr) {
        free(p);
    }
    return q;
}
