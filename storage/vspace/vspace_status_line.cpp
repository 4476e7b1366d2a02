/*
 * Finds layer rows by name or type in kVSpaceLayerOrder, opens the layer status file, splits its
 * key="entry" lines, picks the SPACE: item of an entry and copies text into caller buffers.
 * WalkEntries ties these together. It opens the file through TENVVSpaceLayerOpen, splits each
 * line, parses the entry into one reused hash and hands that hash to the visitor until the lines
 * end or the visitor returns Visit::kStop. It closes the file on every path after a successful
 * open.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/err.h"
#include "qvx/copy_text.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "root_file.h"
#include "vspace_internal.h"

namespace vspace {

// A linear scan; nullptr when no row carries the name.
const VSpaceLayerName* LayerByName(std::string_view name)
{
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        if (name == row.szName) {
            return &row;
        }
    }
    return nullptr;
}

const VSpaceLayerName* LayerByType(int type)
{
    for (const VSpaceLayerName& row : kVSpaceLayerOrder) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

FILE* OpenStatusFile(const char* path, const char* szMode)
{
    // Access follows the mode: "r+", "w+" or "a+" give O_RDWR, "r" gives O_RDONLY, and plain "w"
    // or "a" give O_WRONLY.
    const bool update = strchr(szMode, '+') != nullptr;
    const int access = update ? O_RDWR : (szMode[0] == 'r' ? O_RDONLY : O_WRONLY);
    qvx::Fd fd;
    // The file lies in /tmp: its entries name devices that are taken down
    // and rebuilt by what they say, so only root's own file is read, and a
    // writer replaces what another planted rather than write into it.
    switch (szMode[0]) {
    case 'r':
        // Each refused outcome of the open is mapped to its own errno, so a caller can tell a
        // non-regular file (EINVAL) from one root does not own alone (EPERM).
        switch (qvx::OpenRegular(path, access, qvx::Trust::kRootOnly, &fd)) {
        case qvx::Opened::kOk:
            break;
        case qvx::Opened::kNotRegular:
            errno = EINVAL;
            return nullptr;
        case qvx::Opened::kUntrusted:
            errno = EPERM;
            return nullptr;
        default:
            return nullptr;  // errno as the open left it
        }
        break;
    case 'w':
        // "w" empties the file after opening it; a failed truncate returns nullptr.
        fd = storage_file::OpenOrMake(path, access);
        if (fd && ftruncate(fd.get(), 0) != 0) {
            return nullptr;
        }
        break;
    case 'a':
        fd = storage_file::OpenOrMake(path, access | O_APPEND);
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (!fd) {
        return nullptr;
    }
    // Reads and writes block as usual from here on.
    if (fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        return nullptr;
    }
    // The descriptor is released from fd only once fdopen has wrapped it; on failure fd still
    // holds it.
    FILE* fp = fdopen(fd.get(), szMode);
    if (fp != nullptr) {
        fd.release();
    }
    return fp;
}

// The key is everything before the first '='. A quote must follow at once, and the entry ends at
// the last quote; with no closing quote it runs to the line's end. Example: a="x,SPACE:p" gives
// key "a" and entry x,SPACE:p.
bool SplitStatusLine(std::string_view line, std::string_view* key, std::string_view* entry)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq + 1 >= line.size() || line[eq + 1] != '"') {
        return false;
    }
    *key = line.substr(0, eq);
    std::string_view rest = line.substr(eq + 2);
    size_t close = rest.rfind('"');
    *entry = close == std::string_view::npos ? rest : rest.substr(0, close);
    return true;
}

// Items are comma-separated, and the first one that starts with "SPACE:" wins. Example:
// "L:d,SPACE:p" gives "p". Returns an empty view when no item matches.
std::string_view SpaceItemOf(std::string_view entry)
{
    constexpr std::string_view kItem = "SPACE:";
    for (size_t at = 0; at <= entry.size();) {
        size_t comma = entry.find(',', at);
        std::string_view item = entry.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        if (item.starts_with(kItem)) {
            return item.substr(kItem.size());
        }
        if (comma == std::string_view::npos) {
            break;
        }
        at = comma + 1;
    }
    return {};
}

int WalkEntries(const std::function<Visit(bool parsed, const TLIBSZHASH* hash)>& visit)
{
    FILE* lock = nullptr;
    FILE* fp = TENVVSpaceLayerOpen(&lock, "r");
    if (fp == nullptr) {
        // A failed open gives -1 with TLIBC_ERR_FILE_TIME, and no visit happens.
        return TLIBC_ERR_SET(TLIBC_ERR_FILE_TIME), -1;
    }
    qvx::SzHash hash(1024);
    int ret = 0;
    // Without a hash, ret stays -1, so the loop never runs, but the file is still closed below.
    if (!hash) {
        TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
        ret = -1;
    }
    LineReader lines(fp);
    std::string_view line;
    while (ret == 0 && lines.Next(&line)) {
        std::string_view key, entry;
        // Lines without the key="..." shape are skipped without a visit.
        if (!SplitStatusLine(line, &key, &entry)) {
            continue;
        }
        // The view is not NUL-terminated, and the parser takes a C string.
        const std::string text(entry);
        // The hash is cleared first, so no item of an earlier line carries over into this one.
        TLIBCSzHashRemoveAll(hash.get());
        bool parsed = TENVVSpaceLayerEntryParse(text.c_str(), hash.addr(), nullptr) == 0;
        if (!parsed) {
            TLIBC_LOG_ERR("failed to parse config entry: [%s] [0x%04X %s:%d]", text.c_str(), TLIBCErrGet(),
                          TLIBCErrGetFile(), TLIBCErrGetLine());
        }
        // A parse failure is logged and still visited with parsed false, so the visitor decides
        // whether to stop.
        if (visit(parsed, hash.get()) == Visit::kStop) {
            break;
        }
    }
    TENVVSpaceLayerClose(fp, &lock);
    return ret;
}

bool CopyOut(std::string_view text, char* szBuf, int cbBuf)
{
    // Fails with TLIBC_ERR_BUF_TOO_SMALL when cbBuf is not positive or qvx::CopyWhole reports
    // failure.
    if (cbBuf <= 0 || !qvx::CopyWhole(szBuf, static_cast<size_t>(cbBuf), text)) {
        TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL);
        return false;
    }
    return true;
}

}  // namespace vspace
