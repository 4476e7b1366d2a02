// Setting a file's DOS archive bit after its metadata changed, so that
// backup programs copy it again.
#include <fcntl.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "shares/ea.h"

int EASetArchiveBit(const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    // Anyone who writes to the folder can put a link in the file's place,
    // whose target would get the bit, or a FIFO, whose open would wait for a
    // writer for ever.
    qvx::Fd fd(open(szPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    return fcntl(fd.get(), F_SETSMB_ARCHIVE);
}
