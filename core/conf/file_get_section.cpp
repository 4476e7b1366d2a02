#include "conf/conf_internal.h"
#include "core/conf.h"
#include "core/err.h"
#include "core/raii.h"

int TLIBCFileGetSection(const char* szFile, const char* szSection, TLIBSZHASH** ppHash)
{
    TLIBC_CHECK_ARG(szFile != nullptr && szSection != nullptr && ppHash != nullptr, -1);
    qvx::File fp = qvx::conf::OpenToRead(szFile);
    if (!fp) {
        return -1;
    }
    if (!qvx::conf::EnsureHash(ppHash)) {
        return -1;
    }
    qvx::conf::LineReader lines(fp.get());
    bool inside = false;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (!inside) {
            inside = qvx::conf::HeaderNames(line, szSection);
            continue;
        }
        // Only the first section of the name is read: its body ends at any
        // line that begins with '['.
        if (line[0] == '[') {
            break;
        }
        if (qvx::conf::SetPairOfLine(lines.data(), lines.size(), ppHash) < 0) {
            return -1;
        }
    }
    return (*ppHash)->nItem;
}
