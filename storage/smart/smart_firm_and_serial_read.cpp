/*
 * Reads a disk's serial number and firmware revision from its identify block. S.M.A.R.T. is
 * enabled first, then identify is tried, then packet identify. The block's checksum is checked
 * when byte 510 asks for it. Each text is unswapped, cut, trimmed and copied into the caller's
 * buffer.
 */
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <syslog.h>

#include "qvx/raii.h"
#include "smart_sum.h"
#include "storage/smart.h"

namespace {

// Byte offsets and lengths of the two texts within the 512-byte identify block.
constexpr int kSerialAt = 20;
constexpr int kSerialLen = 20;
constexpr int kFirmAt = 46;
constexpr int kFirmLen = 8;
constexpr size_t kCopyMax = 64;

// An identify text: 16-bit words with their two bytes exchanged, padded with
// blanks; at most 64 bytes of it are kept.
std::string SmartAtaStringCopy(const unsigned char* pText, int len)
{
    std::string s;
    for (int i = 0; i < len; ++i) {
        // i ^ 1 takes bytes in the order 1, 0, 3, 2, and so on, putting each word's bytes back in
        // reading order.
        s += static_cast<char>(pText[i ^ 1]);
    }
    // A NUL inside the text ends it early.
    s.resize(std::min(strnlen(s.c_str(), s.size()), kCopyMax));
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void CopyOut(const std::string& text, char* szBuf, int cbBuf)
{
    // Keeps at most cbBuf - 1 bytes plus the NUL. The caller's check guarantees at least 8 or 20
    // bytes, so this is never negative.
    size_t n = std::min(text.size(), static_cast<size_t>(cbBuf - 1));
    text.copy(szBuf, n);
    szBuf[n] = '\0';
}

}  // namespace

int SmartFirmAndSerialRead(const char* szDevPath, char* szFirm, int cbFirm, char* szSerial, int cbSerial)
{
    if (szDevPath == nullptr || szFirm == nullptr || szSerial == nullptr || cbFirm < kFirmLen ||
        cbSerial < kSerialLen) {
        syslog(LOG_ERR, "%s(%d) bad parameter", "SmartFirmAndSerialRead", __LINE__);
        return -1;
    }
    qvx::Fd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", "SmartFirmAndSerialRead", __LINE__, szDevPath);
        return -1;
    }
    if (SmartEnable(szDevPath, fd.get()) != 0) {
        syslog(LOG_ERR, "%s(%d) enable smart %s fail", "SmartFirmAndSerialRead", __LINE__, szDevPath);
        return -1;
    }
    SmartCommandInterface command = SmartCommandInterfaceGet(szDevPath);
    unsigned char id[SMART_BLOCK_SIZE] = {};
    bool read = command(fd.get(), SMART_CMD_IDENTIFY, id) == 0 || command(fd.get(), SMART_CMD_PIDENTIFY, id) == 0;
    // Only a block whose byte 510 is 0xA5 must sum to zero; any other block read is taken as it
    // came.
    bool sound = read && (id[510] != 0xA5 || SmartBlockSumsToZero(id));
    if (read && !sound) {
        syslog(LOG_ERR, "Read identify failed\n");
    }
    if (!sound) {
        syslog(LOG_ERR, "%s(%d) AtaSmartFirmAndSerialRead fail", "SmartFirmAndSerialRead", __LINE__);
        return -1;
    }
    CopyOut(SmartAtaStringCopy(id + kSerialAt, kSerialLen), szSerial, cbSerial);
    CopyOut(SmartAtaStringCopy(id + kFirmAt, kFirmLen), szFirm, cbFirm);
    return 0;
}
