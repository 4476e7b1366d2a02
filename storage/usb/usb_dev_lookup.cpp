#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/err.h"
#include "core/str.h"
#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"

namespace {

// The Linux Foundation's root hubs: their own names are the right ones.
constexpr long kRootHubVendor = 0x1D6B;

// The rest of a line after its id, trimmed, into the caller's buffer.
void TakeName(char* rest, char* szOut, int cbOut)
{
    if (szOut == nullptr || cbOut <= 0) {
        return;
    }
    TLIBCStrTrimSpace(rest, nullptr);
    snprintf(szOut, static_cast<size_t>(cbOut), "%s", rest);
}

}  // namespace

int TENVUSBDevLookup(long vendorId, char* szVendor, int cbVendor, long productId, char* szProduct, int cbProduct)
{
    if (vendorId == kRootHubVendor) {
        return 0;
    }
    qvx::File fp(fopen(TENV_USB_MAP, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("Failed to open %s, errno=%m", TENV_USB_MAP);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    char vendor[32];
    char product[32];
    snprintf(vendor, sizeof(vendor), "%04lx", vendorId);
    snprintf(product, sizeof(product), "\t%04lx", productId);
    qvx::storage::LineReader lines(fp.get());
    char* line = nullptr;
    bool inVendor = false;
    while (lines.Next(&line)) {
        if (!inVendor) {
            if (strncasecmp(line, vendor, 4) == 0) {
                TakeName(line + 4, szVendor, cbVendor);
                inVendor = true;
            }
            continue;
        }
        // The vendor's block is its run of tab-led product lines.
        if (line[0] != '\t') {
            return 0;
        }
        if (strncasecmp(line, product, 5) == 0) {
            TakeName(line + 5, szProduct, cbProduct);
            return 0;
        }
    }
    // The last vendor of the file is as known as any other.
    return inVendor ? 0 : -1;
}
