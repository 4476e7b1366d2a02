// The mount table with entries this machine's kernel cannot make (cifs,
// iso9660, udf, aufs ...): a test mounts nothing, it tells the double what
// the appliance's table lists besides the real entries:
//
//     mount dev=//nas/public dir=/volume1/public type=cifs opts=rw,relatime
//
// Each "mount" rule adds one line after the real ones, in control-file order,
// to what setmntent or fopen give for "/proc/mounts", "/proc/self/mounts" and
// "/etc/mtab". Without rules the real table is read. The sim's tenvmount
// fake drops the rule of a mount point it removes.
//
// fopen also serves "/proc/bus/usb/devices" from the state file
// "usb_devices" (this kernel has no such list).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mntent.h>
#include <stdio_ext.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "kdouble.h"

namespace {

bool IsMountTable(const char* path)
{
    return path != nullptr && (strcmp(path, "/proc/mounts") == 0 || strcmp(path, "/proc/self/mounts") == 0 ||
                               strcmp(path, "/etc/mtab") == 0);
}

// A field of the table: blanks, tabs, newlines and backslashes as octal escapes.
std::string Field(const std::string* value, const char* def)
{
    std::string out;
    for (char ch : value != nullptr ? *value : std::string(def)) {
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\\') {
            char esc[5];
            snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(ch));
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

// The real table followed by the rules' lines, as a stream of its own; NULL
// (errno untouched) when there is nothing to add.
FILE* Doubled(const char* path, const char* mode)
{
    if (KdBusy::Active() || !IsMountTable(path) || mode == nullptr || mode[0] != 'r' || strchr(mode, '+') != nullptr) {
        return nullptr;
    }
    KdBusy busy;
    std::vector<KdRule> rules = kd_rules("mount");
    if (rules.empty()) {
        return nullptr;
    }
    std::string text;
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return nullptr;
    }
    char buf[4096];
    for (ssize_t n; (n = read(in, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(in);
    for (const KdRule& r : rules) {
        text += Field(r.Get("dev"), "none") + " " + Field(r.Get("dir"), "/") + " " + Field(r.Get("type"), "none") +
                " " + Field(r.Get("opts"), "rw") + " 0 0\n";
    }
    int fd = memfd_create("kdouble-mounts", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(kd_real(name));
}

// The appliance kernel's USB device list, which this kernel no longer has:
// tests write its text into the state file "usb_devices"; ENOENT when no
// list was written.
bool IsUsbDevices(const char* path) { return path != nullptr && strcmp(path, "/proc/bus/usb/devices") == 0; }

FILE* UsbDevices(const char* mode, FILE* (*real)(const char*, const char*))
{
    KdBusy busy;
    FILE* f = real(kd_state_path("usb_devices").c_str(), mode);
    if (f == nullptr) {
        errno = ENOENT;
    }
    return f;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode)
{
    if (FILE* f = Doubled(path, mode)) {
        return f;
    }
    // Also the one stdio entry for the paths the double serves from
    // elsewhere (an HFS+ resource fork, hfsplus.cpp).
    std::string side = kd_redirect(path, "fopen");
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    if (!KdBusy::Active() && IsUsbDevices(path)) {
        return UsbDevices(mode, real);
    }
    return real(side.empty() ? path : side.c_str(), mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    if (FILE* f = Doubled(path, mode)) {
        return f;
    }
    // Also the one stdio entry for the paths the double serves from
    // elsewhere (an HFS+ resource fork, hfsplus.cpp).
    std::string side = kd_redirect(path, "fopen");
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen64");
    if (!KdBusy::Active() && IsUsbDevices(path)) {
        return UsbDevices(mode, real);
    }
    return real(side.empty() ? path : side.c_str(), mode);
}

// glibc's setmntent opens the file inside the library, past the fopen above.
extern "C" FILE* setmntent(const char* path, const char* mode)
{
    if (FILE* f = Doubled(path, mode)) {
        __fsetlocking(f, FSETLOCKING_BYCALLER);
        return f;
    }
    static auto real = Real<FILE* (*)(const char*, const char*)>("setmntent");
    return real(path, mode);
}
