/*
 * Appends one line to the update log: a local timestamp, a tab, then the message.
 */
#include <ctime>
#include <new>
#include <string>

#include "core/err.h"
#include "updater/report.h"

void UPDTWriteLog(const char* message)
{
    if (message == nullptr) {
        return;
    }
    char stamp[64] = "";
    time_t now = time(nullptr);
    struct tm tmNow;
    // If the time cannot be read or formatted, the line still goes out, with an empty stamp before
    // the tab.
    if (localtime_r(&now, &tmNow) == nullptr || strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &tmNow) == 0) {
        stamp[0] = '\0';
    }
    try {
        std::string line = stamp;
        line += '\t';
        line += message;
        TLIBCErrLogSet(UPDT_LOG_FILE, line.c_str());
    } catch (const std::bad_alloc&) {
        // Out of memory: the line is lost, the run goes on.
    }
}
