/*
 * Seeds random() from the time plus the process id, once per process.
 */
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "scheduler/date.h"

void TENVSchedRandomSeed(void)
{
    static std::atomic<bool> seeded{false};
    if (!seeded.exchange(true)) {
        srandom(static_cast<unsigned>(time(nullptr) + getpid()));
    }
}
