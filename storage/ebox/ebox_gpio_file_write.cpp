#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "ebox_internal.h"

int TENVEBoxGpioFileWrite(EBOX_HANDLE* pHandle, unsigned int word)
{
    TLIBC_CHECK_ARG(pHandle != nullptr, 0);
    // One write per command: the driver takes each write as one word.
    char text[16];
    int n = snprintf(text, sizeof text, "0x%x", word);
    qvx::Fd fd(open(pHandle->szGpioPath, O_WRONLY | O_CLOEXEC));
    if (!fd) {
        return 0;
    }
    if (write(fd.get(), text, n) != n) {
        return 0;
    }
    return fd.close() == 0 ? 1 : 0;
}
