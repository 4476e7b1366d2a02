#include <cstdio>

#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"
#include "root_file.h"

int TENVSATADevEnum(void)
{
    // A table in /tmp: a link, a FIFO or another's file there lists nothing.
    qvx::File fp = storage_file::OpenForReading(TENV_SATA_TAB);
    if (!fp) {
        return 0;
    }
    qvx::storage::LineReader lines(fp.get());
    char* line = nullptr;
    while (lines.Next(&line)) {
        if (qvx::storage::UsbTableName(line).size() > 1) {
            return 1;
        }
    }
    return 0;
}
