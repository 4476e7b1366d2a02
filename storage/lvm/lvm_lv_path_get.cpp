#include <cstdio>
#include <string>

#include "core/err.h"
#include "dev_ident.h"
#include "lvm_internal.h"
#include "storage/lvm.h"

int TENVLVMLVPathGet(const char* szDev, char* szBuf, int cbBuf)
{
    if (szDev == nullptr || szBuf == nullptr || cbBuf <= 0) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    // The lines are matched here by their first field: a text search for
    // "/dev/md2" would also take the lines of "/dev/md20".
    const std::string cmd = "/sbin/pvs -o pv_name,vg_name,lv_name,origin --noheading --separator :";
    std::string found;
    bool got = false;
    storage_lvm::ReadLines(cmd, [&](std::string_view line) {
        if (got) {
            return;
        }
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            return;
        }
        std::string_view rest = line.substr(start);
        if (storage_ident::SameId(rest.substr(0, rest.find(':')), szDev)) {
            found = line;
            got = true;
        }
    });
    if (!got) {
        return -1;
    }
    std::string_view f[3];
    int n = 0;
    storage_lvm::ForEachToken(found, " \t:", [&](std::string_view t) {
        if (n < 3) {
            f[n] = t;
        }
        ++n;
    });
    if (n < 1) {
        TLIBC_LOG_ERR("szBuf=%s", found.c_str());
        return -1;
    }
    if (n < 2) {
        TLIBC_LOG_ERR("pvg=%s", "(null)");
        return -1;
    }
    if (n < 3) {
        TLIBC_LOG_ERR("plv=%s", "(null)");
        return -1;
    }
    // Its caller removes the volume and the group this path names: a name
    // the tool printed as "." or ".." would name another.
    if (!storage_ident::IsPlainName(f[1]) || !storage_ident::IsPlainName(f[2])) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    std::string path = "/dev/" + std::string(f[1]) + "/" + std::string(f[2]);
    if (path.size() >= static_cast<size_t>(cbBuf)) {
        TLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", path.c_str());
    return 0;
}
