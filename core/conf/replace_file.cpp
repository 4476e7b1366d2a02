#include "qvx/replace_file.h"

#include "conf/conf_internal.h"
#include "core/err.h"

namespace qvx {

int ReplaceFile(const char* path, const std::function<bool(FILE*)>& write)
{
    TLIBC_CHECK_ARG(path != nullptr && write, -1);
    conf::Rewrite rw;
    if (rw.Open(path) != 0 && !rw.Absent()) {
        return -1;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    if (!write(rw.out())) {
        rw.Discard();
        return -1;
    }
    return rw.Commit(TLIBC_ERR_READ);
}

}  // namespace qvx
