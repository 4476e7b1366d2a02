// The BIOS control device /dev/tenvbios:
// - EBOX_SUPPORT (0x80044B29): the board's expansion-unit support word, a read
//   of one 32-bit word; 0 (no support) unless an "answer" rule gives another:
//       answer path=/dev/tenvbios req=EBOX_SUPPORT value=1
// - POWERON_SET (0xC1344B13): the 308-byte power-on record, recorded as keys.
// - EUP_QUERY (0xC0044BDA): null argument; the result is 1 or an "answer".
// - SIO_READ / SIO_WRITE (0xC0034BD8 / 0xC0034BD9): a super-I/O register of
//   3 bytes (device, register, value), kept in the state file "superio".
// - UART_CMD (0xC0884B01): a 136-byte board command, recorded as keys.
// The words inside the records are read in the host's byte order, as the
// appliance's kernel reads them.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kdouble.h"

namespace {

constexpr unsigned long kEBoxSupport = 0x80044B29UL;
constexpr unsigned long kPowerOnSet = 0xC1344B13UL;
constexpr unsigned long kEupQuery = 0xC0044BDAUL;
constexpr unsigned long kSioRead = 0xC0034BD8UL;
constexpr unsigned long kSioWrite = 0xC0034BD9UL;
constexpr unsigned long kUartCmd = 0xC0884B01UL;

bool IsBiosRequest(const char* path, unsigned long request)
{
    return strcmp(path, "/dev/tenvbios") == 0 &&
           (request == kEBoxSupport || request == kPowerOnSet || request == kEupQuery || request == kSioRead ||
            request == kSioWrite || request == kUartCmd);
}

uint32_t HostWord(const unsigned char* p)
{
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

std::string Hex(const unsigned char* p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// "superio" holds one "device register value" line per register written.
std::string SioKey(int dev, int reg) { return std::to_string(dev) + ' ' + std::to_string(reg) + ' '; }

bool SioStored(int dev, int reg, int& value)
{
    std::string text = kd_read_records(kd_state_path("superio").c_str());
    std::string key = SioKey(dev, reg);
    bool found = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            nl = text.size();
        }
        if (text.compare(pos, key.size(), key) == 0) {
            value = static_cast<int>(kd_parse_num(text.substr(pos + key.size(), nl - pos - key.size()), 0));
            found = true;  // the last line wins
        }
        pos = nl + 1;
    }
    return found;
}

void SioStore(int dev, int reg, int value)
{
    std::string line = SioKey(dev, reg) + std::to_string(value) + '\n';
    if (FILE* f = fopen(kd_state_path("superio").c_str(), "a")) {
        fputs(line.c_str(), f);
        fclose(f);
    }
}

long Answer(KdCall& c, unsigned long request, void* arg)
{
    auto* p = static_cast<unsigned char*>(arg);
    switch (request) {
    case kEBoxSupport: {
        c.request = "EBOX_SUPPORT";
        if (int e = kd_fault(c)) {
            errno = e;
            return -1;
        }
        if (p == nullptr) {
            errno = EFAULT;
            return -1;
        }
        int32_t word = static_cast<int32_t>(kd_answer(c, 0));
        memcpy(p, &word, sizeof word);
        c.out = sizeof word;
        c.Set("word", word);
        return 0;
    }
    case kPowerOnSet: {
        c.request = "POWERON_SET";
        if (p == nullptr) {
            errno = EFAULT;
            return -1;
        }
        c.in = 308;
        uint32_t count = HostWord(p);
        c.Set("count", static_cast<long>(count));
        c.Set("enabled", static_cast<long>(HostWord(p + 4)));
        std::string times;
        for (uint32_t i = 0; i < count && i < 100; ++i) {
            const unsigned char* e = p + 8 + 3 * i;
            char w[16];
            snprintf(w, sizeof w, "%02u:%02u:%u", e[0], e[1], e[2]);
            times += (times.empty() ? "" : ",") + std::string(w);
        }
        c.Set("times", times.empty() ? "-" : times);
        if (int e = kd_fault(c)) {
            errno = e;
            return -1;
        }
        return 0;
    }
    case kEupQuery:
        c.request = "EUP_QUERY";
        if (int e = kd_fault(c)) {
            errno = e;
            return -1;
        }
        return kd_answer(c, 1);
    case kSioRead:
    case kSioWrite: {
        bool write = request == kSioWrite;
        c.request = write ? "SIO_WRITE" : "SIO_READ";
        if (p == nullptr) {
            errno = EFAULT;
            return -1;
        }
        c.in = 3;
        c.Set("dev", p[0]);
        c.Set("reg", p[1]);
        if (write) {
            c.Set("value", p[2]);
        }
        if (int e = kd_fault(c)) {
            errno = e;
            return -1;
        }
        if (write) {
            SioStore(p[0], p[1], p[2]);
            return 0;
        }
        int value = 0;
        if (!SioStored(p[0], p[1], value)) {
            value = static_cast<int>(kd_answer(c, 0));
        }
        p[2] = static_cast<unsigned char>(value);
        c.out = 3;
        c.Set("value", p[2]);
        return 0;
    }
    default: {
        c.request = "UART_CMD";
        if (p == nullptr) {
            errno = EFAULT;
            return -1;
        }
        c.in = 136;
        int32_t len = static_cast<int32_t>(HostWord(p + 4));
        char code[16];
        snprintf(code, sizeof code, "0x%04x", HostWord(p));
        c.Set("code", code);
        c.Set("len", len);
        c.Set("data", Hex(p + 8, len <= 0 ? 0 : len > 128 ? 128 : static_cast<size_t>(len)));
        if (int e = kd_fault(c)) {
            errno = e;
            return -1;
        }
        return kd_answer(c, 0);
    }
    }
}

long Bios(KdCall& c, int, unsigned long request, void* arg) { return Answer(c, request, arg); }

__attribute__((constructor)) void Register() { kd_register_ioctl(IsBiosRequest, Bios); }

}  // namespace
