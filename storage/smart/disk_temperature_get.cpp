#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/raii.h"
#include "storage/smart.h"

namespace {

constexpr int kMaxDegrees = 200;

bool IsRunning(const char* szName)
{
    std::string path = std::string("/sys/block/") + szName + "/device/state";
    qvx::File fp(fopen(path.c_str(), "re"));
    char line[32] = {};
    return fp && fgets(line, sizeof line, fp.get()) != nullptr && strncmp(line, "running", 7) == 0;
}

// The attribute entry of an id in a data block, or nullptr.
const unsigned char* FindAttribute(const unsigned char* pData, int id)
{
    for (int i = 0; i < SMART_ATTR_COUNT; ++i) {
        const unsigned char* e = pData + 2 + i * SMART_ATTR_SIZE;
        if (e[0] == id) {
            return e;
        }
    }
    return nullptr;
}

}  // namespace

int TENVDiskTemperatureGet(const char* szDevPath)
{
    // The sysfs name is the path after "/dev/"; a disk that is not running
    // is never asked.
    if (szDevPath == nullptr || strncmp(szDevPath, "/dev/", 5) != 0 || !IsRunning(szDevPath + 5)) {
        return -1;
    }
    unsigned char data[SMART_BLOCK_SIZE] = {};
    if (SmartDataRead(szDevPath, data, nullptr) != 0) {
        TLIBC_LOG_ERR("read value %s fail", szDevPath);
        return -1;
    }
    const unsigned char* e = FindAttribute(data, 194);
    if (e == nullptr) {
        e = FindAttribute(data, 190);
    }
    if (e == nullptr) {
        return -1;
    }
    char text[32];
    int64_t degrees = SmartAttribRawValueParse(text, e);
    return degrees > kMaxDegrees ? 0 : static_cast<int>(degrees);
}
