#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/conf.h"
#include "core/err.h"
#include "power_internal.h"
#include "qvx/raii.h"

int EXTERNALIPowerFieldGet(unsigned int word, int index)
{
    return static_cast<int>((word >> (8 * (3 - index))) & 0xFF);
}

namespace power {

const char* SectionName(int bOff) { return bOff ? "Power Off schedule" : "Power On schedule"; }

int ReadList(int bOff, int maxCount, TENV_POWER_SCHED* p, bool strict)
{
    qvx::File f(fopen(TENV_POWER_SCHED_FILE, "re"));
    if (!f) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    const char* section = SectionName(bOff);
    // getline's buffer, grown as needed and freed on every path.
    struct LineBuf {
        char* p = nullptr;
        size_t cap = 0;
        ~LineBuf() { free(p); }
    } buf;
    ssize_t len;
    bool found = false;
    while ((len = getline(&buf.p, &buf.cap, f.get())) > 0) {
        const char* line = buf.p;
        if (TLIBCFileIsSectionLine(line, static_cast<int>(len)) == 1 &&
            TLIBCFileMatchSection(line, static_cast<int>(len), section) == 1) {
            found = true;
            break;
        }
    }
    if (!found) {
        return ferror(f.get()) ? -1 : kNoSection;
    }
    int n = 0;
    while (n < maxCount && (len = getline(&buf.p, &buf.cap, f.get())) > 0) {
        const char* line = buf.p;
        if (line[0] == '[') {
            break;
        }
        if (line[0] < '0' || line[0] > '9') {
            continue;
        }
        // The words are written from an int; wider text keeps its low 32 bits.
        auto word = static_cast<unsigned int>(strtoull(line, nullptr, 10));
        p[n].enabled = static_cast<unsigned char>(EXTERNALIPowerFieldGet(word, 0));
        p[n].mask = static_cast<unsigned char>(EXTERNALIPowerFieldGet(word, 1));
        p[n].hour = static_cast<unsigned char>(EXTERNALIPowerFieldGet(word, 2));
        p[n].minute = static_cast<unsigned char>(EXTERNALIPowerFieldGet(word, 3));
        ++n;
    }
    // A reader gets the entries read before an error inside the section; a
    // writer must not keep a cut list in place of the stored one.
    return strict && ferror(f.get()) ? -1 : n;
}

}  // namespace power

int TENVAutoPowerConfGet(int bOff, int maxCount, TENV_POWER_SCHED* pEntries)
{
    TLIBC_CHECK_ARG(maxCount >= 1 && pEntries != nullptr, -1);
    int n = power::ReadList(bOff, maxCount, pEntries, false);
    return n == power::kNoSection ? -1 : n;
}
