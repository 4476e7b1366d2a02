#include <string>

#include "core/err.h"
#include "qvx/replace_file.h"
#include "storage/space_meta.h"

int TENVSpaceMetaDump2File(const SPACE_META* pList)
{
    // Its readers take no lock: the file is replaced whole, never rewritten
    // in place.
    int r = qvx::ReplaceFile(SPACE_META_FILE, [pList](qvx::FileSink& out) {
        std::string text;
        for (const SPACE_META* m = pList; m != nullptr; m = m->next) {
            text.assign("[").append(m->szSpacePath).append("]\n");
            text.append("\t desc=\"").append(m->szDesc).append("\"\n");
            text.append("\t reuse_space_id=\"").append(m->szReuseSpaceId).append("\"\n");
            out.Write(text);
        }
        return true;
    });
    if (r != 0) {
        TLIBC_LOG_ERR("failed to write space meta file [%s], errno=%m", SPACE_META_FILE);
    }
    return r;
}
