#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/conf.h"
#include "core/err.h"
#include "core/file.h"
#include "core/lock.h"
#include "qvx/file_lock.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace {

// The [global] keys a join or a return writes.
constexpr const char* kJoinKeys[] = {"security", "realm", "workgroup", "password server", "client ldap sasl wrapping"};

bool Commented(const char* key) { return key[0] == ';' || key[0] == '#'; }

// Whether key stands in both hashes with one value, or in neither.
bool Same(TLIBSZHASH* a, TLIBSZHASH* b, const char* key)
{
    const char* x = TLIBCSzHashGetValue(a, key);
    const char* y = TLIBCSzHashGetValue(b, key);
    return x == nullptr ? y == nullptr : y != nullptr && strcmp(x, y) == 0;
}

// The key of a line of a section's body as the section reader takes it: the
// text before its first '=', trimmed ("" for a line without one).
std::string_view LineKey(std::string_view line)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return {};
    }
    line = line.substr(0, eq);
    constexpr const char* kBlank = " \t\n\v\f\r";
    const size_t first = line.find_first_not_of(kBlank);
    return first == std::string_view::npos ? std::string_view()
                                           : line.substr(first, line.find_last_not_of(kBlank) + 1 - first);
}

// Calls line for each line of the first [global] of the lines of in, and
// header for its header line.
template <typename Header, typename Line>
void ForGlobal(qvx::conf::LineSource& in, Header header, Line line)
{
    bool inside = false, seen = false;
    while (in.Next()) {
        const std::string_view v = in.view();
        if (TLIBCFileIsSectionLine(v.data(), static_cast<int>(v.size())) == 1) {
            inside = !seen && TLIBCFileMatchSection(v.data(), static_cast<int>(v.size()), "global") == 1;
            seen = seen || inside;
            if (inside) {
                header(v);
            }
        } else if (inside) {
            line(v);
        }
    }
}

// The share configuration as the join found it, in what the join changed
// alone: the keys a join writes get the lines the copy made before holds
// for them (none where it has none), and the commented keys its edit
// trimmed return. Share sections and every other key of [global] stay as
// they stand now: a share written while the join ran (a user taken off it)
// is kept. One edit under the share configuration's lock, as the join's
// own; the section editor the join writes with takes no commented key, so
// the lines are put back through the rewrite engine it runs on.
bool RestoreGlobal(const char* bak)
{
    qvx::FileLockHold lock(TLIBC_LOCK_SMB | LOCK_EX | LOCK_NB, 10);
    if (!lock.ok()) {
        syslog(LOG_ERR, "%s:%d lock_smb not had: the join's keys of %s stay", __FILE_NAME__, __LINE__, TENV_SMB_CONF);
        return false;
    }
    qvx::SzHash before(1024), now(1024);
    qvx::SzList commented(512);
    if (!before || !now || !commented || TLIBCFileGetSection(bak, "global", before.addr()) < 0 ||
        TLIBCFileGetSection(TENV_SMB_CONF, "global", now.addr()) <= 0 ||
        TLIBCSzHashEnumKey(before.get(), commented.addr()) < 0) {
        syslog(LOG_ERR, "%s:%d reading [global] of %s or %s failed", __FILE_NAME__, __LINE__, bak, TENV_SMB_CONF);
        return false;
    }
    std::vector<std::string> keys(std::begin(kJoinKeys), std::end(kJoinKeys));
    for (int i = 0; i < commented.get()->nItem; i++) {
        if (const char* key = TLIBCSzListGet(commented.get(), i); key != nullptr && Commented(key)) {
            keys.emplace_back(key);
        }
    }
    if (std::all_of(keys.begin(), keys.end(),
                    [&](const std::string& key) { return Same(before.get(), now.get(), key.c_str()); })) {
        return true;
    }
    auto restored = [&keys](std::string_view line) {
        const std::string_view key = LineKey(line);
        return !key.empty() && std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    std::string lines;
    qvx::conf::FileLines copy;
    if (!copy.Open(bak)) {
        return false;
    }
    ForGlobal(
        copy, [](std::string_view) {},
        [&](std::string_view line) {
            if (restored(line)) {
                lines += line;
                if (lines.back() != '\n') {
                    lines += '\n';
                }
            }
        });
    if (copy.Failed()) {
        return false;
    }
    qvx::conf::Rewrite rw;
    if (rw.Open(TENV_SMB_CONF) != 0 || rw.Begin() != 0) {
        return false;
    }
    qvx::conf::LineSource& in = rw.in();
    in.CopyTo(&rw.out());
    ForGlobal(
        in,
        [&](std::string_view header) {
            in.Drop();
            rw.out().Write(header);
            if (header.back() != '\n') {
                rw.out().Put('\n');
            }
            rw.out().Write(lines);
        },
        [&](std::string_view line) {
            if (restored(line)) {
                in.Drop();
            }
        });
    in.CopyRest();
    if (rw.Commit(TLIBC_ERR_READ) != 0) {
        syslog(LOG_ERR, "%s:%d restoring [global] of %s failed", __FILE_NAME__, __LINE__, TENV_SMB_CONF);
        return false;
    }
    return true;
}

}  // namespace

void WINIRestoreFiles(void)
{
    // The join's own failure stays the one reported.
    const int code = TLIBCErrGet();
    const char* file = TLIBCErrGetFile();
    const int line = TLIBCErrGetLine();
    for (const qvx::shares::JoinBackup& b : qvx::shares::kJoinBackups) {
        if (!b.restore) {
            continue;
        }
        if (strcmp(b.file, TENV_SMB_CONF) == 0) {
            // The share configuration is never removed, and never replaced
            // whole: only what the join changed goes back.
            if (TLIBCFileExist(b.bak) == 1 && RestoreGlobal(b.bak)) {
                unlink(b.bak);
            }
        } else if (TLIBCFileExist(b.bak) == 1) {
            if (rename(b.bak, b.file) != 0) {
                syslog(LOG_ERR, "%s:%d restore %s failed: %m", __FILE_NAME__, __LINE__, b.file);
            }
        } else if (unlink(b.file) != 0 && errno != ENOENT) {
            // A file the join made without a copy before it goes.
            syslog(LOG_ERR, "%s:%d remove %s failed: %m", __FILE_NAME__, __LINE__, b.file);
        }
    }
    TLIBCErrSet(code, file, line);
}
