// Steps shared by the power-schedule functions.
#pragma once

#include <string>

#include "services/power.h"

// Byte index (0 the top byte .. 3 the lowest) of a packed entry word.
int EXTERNALIPowerFieldGet(unsigned int word, int index);
// The entry as the file's packed word: enabled bit 24, mask 16-22, hour 8-12,
// minute 0-5.
int EXTERNALIPowerEntryPack(const TENV_POWER_SCHED* pEntry);
// The section's header line and one packed word line per entry, appended to
// out.
void EXTERNALIPowerSectionWrite(std::string& out, const char* szSection, int count, const TENV_POWER_SCHED* pEntries);
// The line's settings for the board: 9600 baud 8N1, raw, applied at once.
// 0, or -1 for a negative descriptor.
int EXTERNALIUart2Setup(int fd);

namespace power {

// The section names of list 0 (power-on) and 1 (power-off).
const char* SectionName(int bOff);

// ReadList's answer when the file holds no section of the list.
constexpr int kNoSection = -2;

// One list of the file into p (at most maxCount entries): the count, 0 for a
// missing file, kNoSection, or -1 when the file cannot be opened (0x0900) or
// read (strict: also an error inside the section; else the entries read
// before it are the answer).
int ReadList(int bOff, int maxCount, TENV_POWER_SCHED* p, bool strict);

}  // namespace power
