#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/err.h"
#include "core/proc.h"
#include "qvx/raii.h"
#include "fs/progress_file.h"
#include "root_file.h"
#include "storage/fs.h"

namespace {

// Checks a second apart before a resize2fs that is not running counts as gone.
constexpr int kAbsentChecks = 5;

// The percent in the progress file, or a negative value when there is none.
float ReadPercent(const std::string& file)
{
    // A name in /tmp: a link, a FIFO or another's file there is no answer.
    qvx::File fp = storage_file::OpenForReading(file.c_str());
    if (!fp) {
        return -1;
    }
    char text[8] = "";
    size_t n = fread(text, 1, sizeof(text) - 1, fp.get());
    text[n] = '\0';
    float percent = static_cast<float>(atof(text));
    if (percent < 0) {
        TLIBC_LOG_ERR("percent is illegal after fget and atof, progress file %s, percent=%f, errno=%m", file.c_str(),
                      percent);
    }
    return percent;
}

}  // namespace

int TENVFSExpandProgress(const char* szDevPath, float* pPercent)
{
    TLIBC_CHECK_ARG(szDevPath != nullptr, -1);
    TLIBC_CHECK_ARG(pPercent != nullptr, -1);

    std::string file = qvx::storage::ProgressFilePath("/tmp/resize2fs.progress", szDevPath);
    int absent = 0;
    for (;;) {
        if (!TLIBCProcIsRunning("resize2fs")) {
            if (++absent >= kAbsentChecks) {
                *pPercent = 0.0f;
                return -1;
            }
        } else {
            float percent = ReadPercent(file);
            if (percent >= 0) {
                *pPercent = percent;
                return 0;
            }
            // Running but not yet writing: the count of absent checks starts again.
            absent = 1;
        }
        sleep(1);
    }
}
