#include <strings.h>

#include "core/conf.h"
#include "index_internal.h"
#include "shares/index.h"

namespace {

bool On(const char* key)
{
    char value[16] = "";
    if (TLIBCFileGetKeyValue("/etc.defaults/tenvinfo.conf", key, value, sizeof(value), 0) <= 0) {
        return false;
    }
    return strcasecmp(value, "yes") == 0;
}

}  // namespace

const IndexSwitches& IndexSwitchesGet()
{
    // Models never change their features while a process runs, and the
    // switches are asked on every file change: read the file once.
    static const IndexSwitches switches = [] {
        IndexSwitches s{};
        s.fileIndex = On("supportfileindex");
        s.media =
            On("supportphoto") || On("supportmediaservice") || On("supportmoviehall") || On("supportphotopersonal");
        return s;
    }();
    return switches;
}

int TENVIndexSupportLoad(void) { return IndexSwitchesGet().fileIndex ? 1 : 0; }
