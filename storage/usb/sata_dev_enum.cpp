#include <cstdio>

#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"

int TENVSATADevEnum(void)
{
    qvx::File fp(fopen(TENV_SATA_TAB, "re"));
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
