#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"
#include "root_file.h"

int USBICardReaderIs(const char* szDev)
{
    if (szDev == nullptr) {
        return 0;
    }
    char link[320];
    snprintf(link, sizeof(link), "/sys/block/%s/device", szDev);
    char resolved[PATH_MAX];
    if (realpath(link, resolved) == nullptr || strlen(resolved) < 4) {
        return 0;
    }
    // A file in /tmp: a link, a FIFO or another's file there names no reader.
    qvx::File fp = storage_file::OpenForReading(TENV_CARD_READER_FILE);
    if (!fp) {
        return 0;
    }
    qvx::storage::LineReader lines(fp.get());
    char* first = nullptr;
    // An empty line names no reader (compared over no bytes, it would name every disk).
    if (!lines.Next(&first) || first[0] == '\0') {
        return 0;
    }
    // The reader's line is its path below "/sys".
    return strncmp(resolved + 4, first, strlen(first)) == 0 ? 1 : 0;
}
