#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/usb.h"
#include "usb_internal.h"
#include "root_file.h"

namespace {

constexpr int kWantedKinds = USB_DEV_DISK | USB_DEV_PRINTER | USB_DEV_IP | USB_DEV_SATA;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whether a table line's device is one of the asked kinds. A disk must open:
// the table may still name a disk whose node is gone.
bool Taken(std::string_view name, int kindMask)
{
    const bool sd = StartsWith(name, "sd");
    const bool disk = sd || StartsWith(name, "usb");
    if (((kindMask & USB_DEV_DISK) && disk) || ((kindMask & USB_DEV_SATA) && sd)) {
        char dev[320];
        snprintf(dev, sizeof(dev), "/dev/%.*s", static_cast<int>(name.size()), name.data());
        qvx::Fd fd(open(dev, O_RDONLY | O_CLOEXEC));
        return static_cast<bool>(fd);
    }
    return ((kindMask & USB_DEV_PRINTER) && StartsWith(name, "lp")) ||
           ((kindMask & USB_DEV_IP) && StartsWith(name, "ip"));
}

}  // namespace

int TENVUSBDevEnum(int kindMask, char* pBuf, int cbBuf, int* pcbNeed)
{
    TLIBC_CHECK_ARG((kindMask & kWantedKinds) != 0 && pcbNeed != nullptr, -1);
    TLIBC_CHECK_ARG(pBuf == nullptr || cbBuf > 0, -1);
    *pcbNeed = 0;
    const char* table = (kindMask & USB_DEV_SATA) ? TENV_SATA_TAB : TENV_USB_TAB;
    // A table in /tmp: a link, a FIFO or another's file there lists nothing.
    qvx::File fp = storage_file::OpenForReading(table);
    if (!fp) {
        return 0;
    }
    int count = 0;
    size_t need = 0;
    char* names = pBuf != nullptr ? pBuf + cbBuf : nullptr;  // the packed names grow down from here
    char** slots = reinterpret_cast<char**>(pBuf);
    qvx::storage::LineReader lines(fp.get());
    char* line = nullptr;
    while (lines.Next(&line)) {
        const std::string_view name = qvx::storage::UsbTableName(line);
        if (name.size() <= 1 || (StartsWith(name, "ip") && !(kindMask & USB_DEV_IP)) || !Taken(name, kindMask)) {
            continue;
        }
        // Each name costs its bytes, its NUL and its slot in the pointer table.
        need += name.size() + 1 + sizeof(char*);
        *pcbNeed = static_cast<int>(need);
        if (pBuf != nullptr) {
            if (need > static_cast<size_t>(cbBuf)) {
                TLIBC_LOG_ERR("not enough memory");
                return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
            }
            names -= name.size() + 1;
            memcpy(names, name.data(), name.size());
            names[name.size()] = '\0';
            slots[count] = names;
        }
        ++count;
    }
    if (ferror(fp.get())) {
        TLIBC_LOG_ERR("Failed to read %s, errno=%m", table);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return count;
}
