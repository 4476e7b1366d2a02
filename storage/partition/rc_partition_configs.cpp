#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/err.h"
#include "dev_open.h"
#include "qvx/run.h"
#include "storage/partition.h"

namespace {

constexpr int kCommandMax = 64;
constexpr int kLineMax = 256;

// The next field of a line split at runs of blanks and tabs.
bool NextField(const char*& p, std::string* field)
{
    p += strspn(p, " \t");
    size_t len = strcspn(p, " \t");
    if (len == 0) {
        return false;
    }
    field->assign(p, len);
    p += len;
    return true;
}

// A whole field as a number of the given base.
template <typename T>
bool Number(const std::string& field, int base, T (*conv)(const char*, char**, int), T* out)
{
    if (field.empty() || field[0] == '-' || field[0] == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    T v = conv(field.c_str(), &end, base);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// "<device> <start> <end> <sectors> <id> <system...>": the appliance's
// sfdisk prints the asked partition's line first.
bool ParseLine(const char* line, uint64_t* start, int64_t* count, int* id)
{
    std::string f[5];
    const char* p = line;
    for (std::string& field : f) {
        if (!NextField(p, &field)) {
            return false;
        }
    }
    unsigned long long s = 0;
    long long c = 0;
    unsigned long i = 0;
    if (*p != ' ' && *p != '\t') {
        return false;
    }
    if (!Number<unsigned long long>(f[1], 10, strtoull, &s) || !Number<long long>(f[3], 10, strtoll, &c) ||
        !Number<unsigned long>(f[4], 16, strtoul, &i) || i > 0xFFFFFFFFul) {
        return false;
    }
    *start = s;
    *count = c;
    *id = static_cast<int>(i);
    return true;
}

}  // namespace

int64_t RCPartitionConfigs(int partNum, const char* szDisk, uint64_t* pStart, int* pId)
{
    if (szDisk == nullptr || partNum <= 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    if (strncmp(szDisk, "/dev/", 5) == 0) {
        szDisk += 5;
    }
    // One component of /dev: "../tmp/x" would have sfdisk read a user's FIFO
    // (and wait for good) or file as the disk.
    if (!storage_dev::IsDevName(szDisk)) {
        TLIBC_LOG_ERR("Bad parameters");
        return TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM), -1;
    }
    // The disk name reaches a shell: it goes as one literal word, and a
    // command that does not fit is refused rather than cut.
    char cmd[kCommandMax];
    int n = snprintf(cmd, sizeof(cmd), "/sbin/sfdisk -l -uS -N%d /dev/%s 2>/dev/null", partNum,
                     qvx::ShellWord(szDisk).c_str());
    if (n < 0 || n >= kCommandMax) {
        TLIBC_LOG_ERR("disk name too long: %s", szDisk);
        return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
    }
    // The first line (its first bytes); the rest is read too, so that the
    // tool is not cut off by a closed pipe.
    std::string line;
    bool got = false;
    qvx::RunOptions opt;
    opt.in = opt.err = qvx::Stream::kInherit;
    opt.maxLine = kLineMax - 1;
    opt.onLine = [&](std::string_view text) {
        if (!got) {
            line = text;
            got = true;
        }
    };
    qvx::RunResult r = qvx::Run(qvx::ShellLine(cmd), opt);
    if (r.start == qvx::RunResult::Start::kNoChild) {
        errno = r.error;
        TLIBC_LOG_ERR("Failed to popen cmd = '%s', errno=%m", cmd);
        return TLIBC_ERR_SET(TLIBC_ERR_CHILD), -1;
    }
    uint64_t start = 0;
    int64_t count = 0;
    int id = 0;
    if (!r.Ok() || !got || !ParseLine(line.c_str(), &start, &count, &id)) {
        return -1;
    }
    if (pStart != nullptr) {
        *pStart = start;
    }
    if (pId != nullptr) {
        *pId = id;
    }
    return count;
}
