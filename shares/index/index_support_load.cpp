#include <strings.h>

#include <optional>

#include "core/conf.h"
#include "core/err.h"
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

std::optional<IndexSwitches> gSwitches;

}  // namespace

const IndexSwitches& IndexSwitchesGet()
{
    // Models never change their features while a process runs, and the
    // switches are asked on every file change: read the file once.
    if (!gSwitches) {
        // A key the model lacks is an answer, not the caller's error.
        const int err = TLIBCErrGet();
        const char* errFile = TLIBCErrGetFile();
        const int errLine = TLIBCErrGetLine();
        IndexSwitches s{};
        s.fileIndex = On("supportfileindex");
        s.media =
            On("supportphoto") || On("supportmediaservice") || On("supportmoviehall") || On("supportphotopersonal");
        gSwitches = s;
        TLIBCErrSet(err, errFile, errLine);
    }
    return *gSwitches;
}

void qvx::shares::IndexSwitchesForget() { gSwitches.reset(); }

int TENVIndexSupportLoad(void) { return IndexSwitchesGet().fileIndex ? 1 : 0; }
