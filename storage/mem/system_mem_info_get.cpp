/*
 * Fills a memory summary from /proc/meminfo, read through a shell cat. Only the first four lines
 * are kept, and each is matched against the label at the same index, so a field whose line is not
 * at its expected place keeps its prior value.
 */
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "qvx/run.h"
#include "storage/mem_info.h"

namespace {

// The kernel counts in unsigned long; a count beyond the 32-bit field
// saturates rather than wrapping to a small amount of memory.
void Count(const std::string& line, const char* label, uint32_t* pField)
{
    size_t n = strlen(label);
    unsigned long kb = 0;
    // The label must be followed directly by ':' so that a label that is only a prefix of another
    // does not match; sscanf skips the blanks before the number.
    if (line.compare(0, n, label) == 0 && line.size() > n && line[n] == ':' &&
        sscanf(line.c_str() + n + 1, " %lu", &kb) == 1) {
        *pField = kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
    }
}

}  // namespace

int TENVSystemMemInfoGet(SYSTEM_MEM_INFO* pInfo)
{
    if (pInfo == nullptr) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    std::string path = "/proc/meminfo";
    std::vector<std::string> lines;
    qvx::RunOptions opt;
    opt.onLine = [&](std::string_view line) {
        // Lines past the fourth are dropped, so the vector never holds more than the four labels
        // use.
        if (lines.size() < 4) {
            lines.emplace_back(line);
        }
    };
    opt.maxLine = 255;
    qvx::RunResult r = qvx::Run(qvx::ShellLine("cat " + qvx::ShellWord(path)), opt);
    if (r.start != qvx::RunResult::Start::kRan) {
        TLIBC_LOG_ERR("Fail to read meminfo");
        return -1;
    }
    static const char* const kLabels[] = {"MemTotal", "MemFree", "Buffers", "Cached"};
    uint32_t* fields[] = {&pInfo->memTotal, &pInfo->memFree, &pInfo->buffers, &pInfo->cached};
    for (size_t i = 0; i < lines.size(); ++i) {
        Count(lines[i], kLabels[i], fields[i]);
    }
    return 0;
}
