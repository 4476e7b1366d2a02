/*
 * Sends a code to the board's power controller. When TENVUart2IsSupported says no, the code,
 * length and data go to the BIOS device in one ioctl request; otherwise BytesFor picks the code's
 * bytes, from kCodes or by its high byte, and they are written to /dev/ttyS1. Each call opens the
 * line, sets 9600 baud, 8 data bits, no parity and one stop bit, writes once, and closes it.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/err.h"
#include "power_internal.h"
#include "qvx/raii.h"
#include "storage/bios.h"

namespace {

constexpr const char* kLine = "/dev/ttyS1";

struct CodeBytes {
    int code;
    const char* bytes;
};

// What the board's controller reads on the serial line for each code.
constexpr CodeBytes kCodes[] = {
    {0x4002, "4"},   {0x4003, "5"}, {0x5100, "B"}, {0x5101, "@"}, {0x5102, "A"},   {0x5200, "8"},
    {0x5201, ":"},   {0x5202, ";"}, {0x5203, "7"}, {0x5204, "9"}, {0x5205, "LA1"}, {0x5206, "LA2"},
    {0x5207, "LA3"}, {0x5301, "3"}, {0x5302, "2"}, {0x5400, "1"}, {0x5500, "q"},   {0x5600, "p"},
    {0x5700, "s"},   {0x5701, "r"}, {0x5800, "u"}, {0x5801, "t"},
};

// The bytes for a code; len is 1 for a single byte, which may be zero.
const char* BytesFor(int code, size_t& len)
{
    for (const CodeBytes& c : kCodes) {
        if (c.code == code) {
            len = strlen(c.bytes);
            return c.bytes;
        }
    }
    // The fallback goes by the high byte: 0x0834 & 0xFF00 = 0x0800 gives "8", and any other
    // unknown code sends a single zero byte.
    len = 1;
    switch (code & 0xFF00) {
    case 0x0800:
    case 0x1000:
        return "8";
    case 0x0900:
    case 0x1100:
        return ";";
    default:
        return "";  // its terminating zero is the byte sent
    }
}

void Pause(long ms)
{
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    // nanosleep writes the time left into ts, so an interrupted sleep resumes for the rest instead
    // of starting over; 1200 ms becomes {1 s, 200000000 ns}.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int ThroughBios(int code, int len, const void* pData)
{
    unsigned char req[TENV_BIOS_UART_CMD_SIZE] = {};
    auto c = static_cast<uint32_t>(code);
    auto l = static_cast<uint32_t>(len);
    memcpy(req, &c, 4);
    memcpy(req + 4, &l, 4);
    if (pData != nullptr) {
        // Data is cut to one byte less than the request's data field, and the code and length fill
        // the first eight bytes in host byte order.
        memcpy(req + 8, pData, std::min(len, TENV_BIOS_UART_CMD_DATA - 1));
    }
    qvx::Fd fd(TENVBiosOpen());
    if (!fd) {
        return -1;
    }
    return ioctl(fd.get(), TENV_BIOS_UART_CMD, req);
}

}  // namespace

int EXTERNALIUart2Setup(int fd)
{
    if (fd < 0) {
        return -1;
    }
    struct termios tio {};
    if (tcgetattr(fd, &tio) != 0) {
        tio = termios{};
    }
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_lflag = 0;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tcsetattr(fd, TCSANOW, &tio);
    return 0;
}

int TENVUart2Write(int code, int len, const void* pData)
{
    if (len != 0 && pData == nullptr) {
        return -1;
    }
    if (len < 0) {
        return 0;
    }
    if (!TENVUart2IsSupported()) {
        return ThroughBios(code, len, pData);
    }
    // On the serial path only code chooses what is sent; len and pData reach only the BIOS
    // request.
    size_t n = 0;
    const char* bytes = BytesFor(code, n);
    if (code == 0x5301) {
        Pause(1200);
    } else if (code == 0x5302) {
        Pause(600);
    }
    qvx::Fd fd(open(kLine, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        int e = errno;
        TLIBC_LOG_ERR("open uart2 error, error=(%d)%s", e, strerror(e));
        return -1;
    }
    if (EXTERNALIUart2Setup(fd.get()) != 0) {
        return -1;
    }
    if (write(fd.get(), bytes, n) < 1) {
        int e = errno;
        TLIBC_LOG_ERR("write to uart2 error, error=(%d)%s", e, strerror(e));
        return -1;
    }
    return 0;
}
