// The RedBoot FIS directory as read from the flash, damaged: counted, decoded
// into a buffer of the size it asked for, and searched by name.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "updater/flash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    const char kDir[] = "/tmp/fuzz-fis";
    qvxfuzz::WriteFile(kDir, std::string_view(reinterpret_cast<const char*>(data), size));
    int cbUsed = -1;
    const int n = TENVMTDGetPartitionInfo(kDir, nullptr, 0, &cbUsed);
    if (n < 0) {
        return 0;
    }
    if (cbUsed != n * FIS_ENTRY_LEN) {
        qvxfuzz::Fail("the byte count does not match the entry count");
    }
    std::vector<FIS_DIR_ENTRY> entries(static_cast<size_t>(n) + 1);
    int cbAgain = -1;
    if (TENVMTDGetPartitionInfo(kDir, entries.data(), cbUsed + FIS_ENTRY_LEN, &cbAgain) != n || cbAgain != cbUsed) {
        qvxfuzz::Fail("a second read of the same directory differs");
    }
    // A buffer one entry short is refused, never overrun.
    if (n > 0 && TENVMTDGetPartitionInfo(kDir, entries.data(), cbUsed - FIS_ENTRY_LEN, &cbAgain) != -1) {
        qvxfuzz::Fail("a buffer one entry short was accepted");
    }
    for (const char* name : {"RedBoot", "zImage", "rd.gz", "FIS Directory", ""}) {
        const int idx = GetIdxByName(name, entries.data(), n);
        if (idx < -1 || idx >= n) {
            qvxfuzz::Fail("an index outside the directory");
        }
    }
    return 0;
}
