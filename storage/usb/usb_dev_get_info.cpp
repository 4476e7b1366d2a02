/*
 * Builds a USB_DEV_INFO for a device name. It finds the device's bus and device numbers in the
 * hot-plug table, then walks the kernel's USB device list, where T:, P:, S:, C: and I: lines fill
 * one record. That record is cleared at each I: line of another device and kept at the first I:
 * line of the wanted one. Names from the USB map file then overwrite the list's own where the
 * vendor is found, and a vendor:product:serial id is built when all three are known. The caller's
 * record is written only on success.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "core/err.h"
#include "core/str.h"
#include "dev_open.h"
#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"

namespace {

// Text writes up to 127 characters plus the NUL, so every field it fills must hold at least 128
// bytes.
constexpr size_t kTextMax = 127;

// The device kind a name tells.
int32_t KindOf(const char* szDev)
{
    if (strncmp(szDev, "lp", 2) == 0) {
        return USB_DEV_PRINTER;
    }
    if (strncmp(szDev, "ip", 2) == 0) {
        return USB_DEV_IP;
    }
    if (strncmp(szDev, "sd", 2) == 0 || strncmp(szDev, "usb", 3) == 0) {
        return USB_DEV_DISK;
    }
    return USB_DEV_OTHER;
}

// The value after a key among a line's tokens, or NULL.
const char* After(const TLIBSZLIST* tokens, const char* key)
{
    // Stops one short of the end, so a key in the last token has no value and gives NULL.
    for (int i = 0; i + 1 < tokens->nItem; ++i) {
        if (strcmp(TLIBCSzListGet(tokens, i), key) == 0) {
            return TLIBCSzListGet(tokens, i + 1);
        }
    }
    return nullptr;
}

int Num(const TLIBSZLIST* tokens, const char* key, int base)
{
    const char* v = After(tokens, key);
    return v != nullptr ? static_cast<int>(strtol(v, nullptr, base)) : 0;
}

void Text(char* szOut, const char* value) { snprintf(szOut, kTextMax + 1, "%s", value != nullptr ? value : ""); }

// Fills the fields one line of the kernel's device list gives; false when
// the line cannot be split.
bool TakeLine(char* line, TLIBSZLIST** tokens, USB_DEV_INFO* d)
{
    TLIBCSzListRemoveAll(*tokens);
    if (strncmp(line, "S:", 2) == 0) {
        // Names may hold blanks: only '=' separates them from their key.
        TLIBCStrTrimSpace(line + 2, nullptr);
        if (TLIBCStrTok(line + 2, "\n=", tokens) < 0) {
            return false;
        }
        if (const char* v = After(*tokens, "Product")) {
            Text(d->szProduct, v);
        } else if ((v = After(*tokens, "Manufacturer")) != nullptr) {
            Text(d->szManufacturer, v);
        } else if ((v = After(*tokens, "SerialNumber")) != nullptr) {
            Text(d->szSerial, v);
        }
        return true;
    }
    // Other lines also split on blanks, tabs and parentheses, so "Spd=480" gives the tokens "Spd"
    // and "480". A missing key makes Num return 0.
    if (TLIBCStrTok(line, " \t\n()=", tokens) < 0) {
        return false;
    }
    if (strncmp(line, "T:", 2) == 0) {
        d->busNum = Num(*tokens, "Bus", 10);
        d->level = Num(*tokens, "Lev", 10);
        d->port = Num(*tokens, "Port", 10);
        d->devNum = Num(*tokens, "Dev#", 10);
        d->speed = Num(*tokens, "Spd", 10);
    } else if (strncmp(line, "P:", 2) == 0) {
        d->vendorId = Num(*tokens, "Vendor", 16);
        d->productId = Num(*tokens, "ProdID", 16);
    } else if (strncmp(line, "C:", 2) == 0) {
        d->ifCount = Num(*tokens, "#Ifs", 10);
    } else if (strncmp(line, "I:", 2) == 0) {
        // At most two characters of the Cls value are parsed as hex, so "08" gives 8. A missing
        // key leaves cls empty and gives 0.
        char cls[3] = {};
        if (const char* v = After(*tokens, "Cls")) {
            strncpy(cls, v, 2);
        }
        d->devClass = static_cast<int>(strtol(cls, nullptr, 16));
        d->subClass = Num(*tokens, "Sub", 16);
        Text(d->szDriver, After(*tokens, "Driver"));
    }
    return true;
}

}  // namespace

int TENVUSBDevGetInfo(const char* szDev, USB_DEV_INFO* pInfo)
{
    TLIBC_CHECK_ARG(szDev != nullptr && pInfo != nullptr, -1);
    if (!storage_dev::IsDevName(szDev)) {
        syslog(LOG_ERR, "%s: bad device name [%s]", "TENVUSBDevGetInfo", szDev);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    {
        // A card reader without a card answers ENOMEDIUM: nothing to tell.
        // Anything else goes on: a printer is no block device.
        qvx::Fd fd = storage_dev::OpenBlockByName(szDev, O_RDONLY);
        if (!fd && errno == ENOMEDIUM) {
            return -1;
        }
    }
    int bus = 0;
    int num = 0;
    if (TENVUSBIGetNumByName(szDev, &bus, &num) != 0) {
        syslog(LOG_ERR, "%s: get devnum & busnum for [%s]", "TENVUSBDevGetInfo", szDev);
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    qvx::File fp(fopen(TENV_USB_DEVICES, "re"));
    if (!fp) {
        TLIBC_LOG_ERR("Failed to open %s, errno=%m", TENV_USB_DEVICES);
        return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
    }
    qvx::SzList tokens(512);
    if (!tokens) {
        return TLIBC_ERR_SET(TLIBC_ERR_NOMEM), -1;
    }
    USB_DEV_INFO d{};
    bool found = false;
    qvx::storage::LineReader lines(fp.get());
    char* line = nullptr;
    // The loop ends at the wanted device's first I: line. d then holds the fields read since the
    // last clear, including that interface's class and driver.
    while (!found && lines.Next(&line)) {
        if (!TakeLine(line, tokens.addr(), &d)) {
            TLIBC_LOG_ERR("fail to parse the line. [%s]", line);
            continue;
        }
        if (strncmp(line, "I:", 2) == 0) {
            // Clearing at every other device's I: line keeps that device's fields from leaking
            // into the next T: block.
            found = d.busNum == bus && d.devNum == num;
            if (!found) {
                d = USB_DEV_INFO{};
            }
        }
    }
    // The asked device may close the list without an interface line.
    if (!found && !(d.busNum == bus && d.devNum == num && (d.busNum != 0 || d.devNum != 0))) {
        TLIBC_LOG_ERR("%s not found in %s", szDev, TENV_USB_DEVICES);
        return TLIBC_ERR_SET(TLIBC_ERR_NOT_FOUND), -1;
    }
    if (!found) {
        d.devClass = 0;
        d.subClass = 0;
    }
    // The kind comes from the name alone: "sdb" gives USB_DEV_DISK, "lp0" gives USB_DEV_PRINTER,
    // and an unknown prefix gives USB_DEV_OTHER.
    d.kind = KindOf(szDev);
    // The result is ignored: a missing map file or an unknown vendor leaves the names taken from
    // the S: lines.
    TENVUSBDevLookup(d.vendorId, d.szManufacturer, sizeof(d.szManufacturer), d.productId, d.szProduct,
                     sizeof(d.szProduct));
    // Vendor 0x0781, product 0x5567 and serial "ABC" give "0781:5567:ABC".
    if (d.vendorId != 0 && d.productId != 0 && d.szSerial[0] != '\0') {
        // A long serial number is cut to fit, as every text of the record.
        const int n = snprintf(d.szId, sizeof(d.szId), "%04lx:%04lx:%s", static_cast<long>(d.vendorId),
                               static_cast<long>(d.productId), d.szSerial);
        (void)n;
    }
    *pInfo = d;
    return 0;
}
