/*
 * Gives the volume path check of the NFS rule functions and one pass over an exports file: the
 * library is loaded, entries go to the callback until it refuses one, then the library is closed.
 */
#include <cstring>

#include "nfs_internal.h"
#include "shares/nfs.h"

namespace qvx::shares {

bool IsVolumePath(const char* szPath) { return szPath != nullptr && strncmp(szPath, "/volume", 7) == 0; }

int ForEachExportEnt(const char* szFile, const std::function<bool(const NfsExportEnt&)>& fn)
{
    NfsSetExportEntFn setEnt = nullptr;
    NfsGetExportEntFn getEnt = nullptr;
    NfsEndExportEntFn endEnt = nullptr;
    if (TENVNfsDlOpenFunc(&setEnt, &getEnt, &endEnt) != 0) {
        return -1;
    }
    setEnt(szFile, "r");
    bool ok = true;
    while (const NfsExportEnt* ent = getEnt(0, 1)) {
        if (!fn(*ent)) {
            ok = false;
            break;
        }
    }
    // Reached on a stop as well as at the end, so the library is closed either way.
    endEnt();
    TENVNfsDlClose();
    return ok ? 0 : -1;
}

}  // namespace qvx::shares
