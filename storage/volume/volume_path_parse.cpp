#include <cstring>
#include <string>
#include <string_view>

#include "core/err.h"
#include "storage/volume_path.h"

namespace {

// Reads the fixed text and then a run of decimal digits from the front of s.
// Only plain digits count (no sign, no blank), so the root handed back is the
// path's own text: "/volume01" stays "/volume01".
bool TakeNumbered(std::string_view& s, std::string_view fixed, std::string* out)
{
    if (s.substr(0, fixed.size()) != fixed) {
        return false;
    }
    size_t n = fixed.size();
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        ++n;
    }
    if (n == fixed.size()) {
        return false;
    }
    out->append(s.substr(0, n));
    s.remove_prefix(n);
    return true;
}

// Root of an external volume: prefix n, then "/" share a "-" b when the path
// names a numbered share folder, else the plain share folder.
bool External(std::string_view s, std::string_view prefix, std::string_view share, std::string* root)
{
    if (!TakeNumbered(s, prefix, root)) {
        return false;
    }
    std::string folder(1, '/');
    folder += share;
    std::string numbered;
    if (TakeNumbered(s, folder, &numbered) && TakeNumbered(s, "-", &numbered)) {
        root->append(numbered);
    } else {
        root->append(folder);
    }
    return true;
}

}  // namespace

int TENVVolumePathParse(const char* szPath, VOL_PATH_INFO* pInfo)
{
    TLIBC_CHECK_ARG(szPath != nullptr, -1);
    TLIBC_CHECK_ARG(pInfo != nullptr, -1);

    // The forms in order; each leaves root empty when it does not match.
    std::string_view path(szPath);
    std::string root;
    VOL_TYPE type = VOL_TYPE_NONE;
    std::string_view s = path;
    if (TakeNumbered(s, "/volume", &root)) {
        type = VOL_TYPE_INTERNAL;
    } else if (s = path; TakeNumbered(s, "/volumeX", &root)) {
        type = VOL_TYPE_INTERNAL_X;
    } else if (External(path, "/volumeUSB", "usbshare", &root)) {
        type = VOL_TYPE_USB;
    } else if (External(path, "/volumeSATA", "satashare", &root)) {
        type = VOL_TYPE_SATA;
    } else {
        return -1;
    }
    if (root.size() >= sizeof(pInfo->szVolPath)) {
        return -1;
    }
    memcpy(pInfo->szVolPath, root.c_str(), root.size() + 1);
    pInfo->volType = type;
    return 0;
}
