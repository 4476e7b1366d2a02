// Shared machinery of the configuration-file readers and editors: the line
// rules on string views (no copy, no allocation per line), the one line
// source, the one buffered writer, and the one rewrite engine every editor
// goes through.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "qvx/line_value.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "core/szhash.h"
#include "core/szlist.h"

namespace qvx::conf {

constexpr const char* kDefaultFormat = "%s=%s\n";

// The folder of a file's path ("." for a bare name, "/" at the top).
std::string DirOf(const std::string& file);

// The only place where a caller's line format (two "%s", key then value)
// reaches printf, so that the compiler checks every other format. The bytes
// of the line, or -1 when the format cannot be applied.
class Writer;
int WritePair(Writer& out, const char* format, const char* key, const char* value);
// The same line as text; false when the format cannot be applied.
bool FormatPair(const char* format, const char* key, const char* value, std::string& line);

inline bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Blanks at both ends, then one pair of enclosing double quotes: the rule
// every key and value passes.
inline std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

inline bool IsComment(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

inline bool EndsWithNewline(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// The key and value of a line: the key is the first non-empty token between
// '=' separators, the value the text after the '=' that ends it, up to the
// newline. Both trimmed; the value is empty when there is none.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

inline KeyLine SplitKeyLine(std::string_view line)
{
    size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos) {
        return {};
    }
    size_t eq = line.find('=', start);
    KeyLine kl;
    kl.key = Trim(line.substr(start, eq == std::string_view::npos ? std::string_view::npos : eq - start));
    if (eq != std::string_view::npos) {
        std::string_view rest = line.substr(eq + 1);
        kl.value = Trim(rest.substr(0, rest.find('\n')));
    }
    return kl;
}

// A line of a section body split at its first '=' (key trimmed and not empty).
inline bool SplitPairLine(std::string_view line, std::string_view* key, std::string_view* value)
{
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    *key = Trim(line.substr(0, eq));
    *value = Trim(line.substr(eq + 1));
    return !key->empty();
}

// Sets the key=value pair of one line (split at its first '=') in the hash;
// 1 set, 0 the line is no pair, -1 the hash cannot grow. Key and value are
// terminated inside the line's own buffer.
int SetPairOfLine(char* line, size_t len, TLIBSZHASH** ppHash);

// TLIBCFileGetSection; with pCommentPairs, the pairs of comment lines are
// counted there instead of being set in the hash.
int ReadSection(const char* szFile, const char* szSection, TLIBSZHASH** ppHash, int* pCommentPairs);

bool IsHeader(std::string_view line);
bool HeaderNames(std::string_view line, std::string_view section);

// Text that would become more than one line when written into a file (no
// text at all holds none).
inline bool HasLineBreak(const char* s) { return s != nullptr && qvx::HasLineEnd(s); }

// A key an editor may write: one the readers take back as itself, the only
// key of its line. Not empty, not white space alone, no blanks at either end
// nor enclosing quotes (the trim takes them off), no '=' (it ends the key:
// "c=evil" would set "c"), no line end, and no '#' or ';' (a comment) or '['
// (a section header) in front. Removals take any key, so that such lines can
// still be cleaned out.
bool IsPlainKey(std::string_view key);
// 0 when every key of the hash is plain (an empty one passes where the
// editor skips it) and no value holds a line break; -1 with 0x0D00 (logged)
// when one is not (written, it would add or forge keys or sections), or when
// the keys cannot be listed.
int RefuseUnwritable(const TLIBSZHASH* pairs, bool emptyKeysSkipped);

// A pattern a line editor may look for: an empty one is in every line and
// one of blanks alone in every line that holds a blank, so either would take
// a line it does not name.
inline bool IsLinePattern(std::string_view pattern)
{
    return pattern.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos;
}

// Tells the lines of one key cheaply: the key is compared with the line's
// first bytes (after the '=', blanks and quote the line rules skip) before
// any split or trim, and only a line that passes gets the full rule.
class KeyMatcher {
public:
    explicit KeyMatcher(std::string_view key);
    // A key line of the key (comments never are).
    bool IsKeyLine(std::string_view line) const
    {
        return Candidate(line, true) && !IsComment(line) && SplitKeyLine(line).key == key_;
    }
    // A pair line of a section body (split at its first '=') of the key, its
    // value in *value; key and value end at a NUL, as they do once set in a
    // hash.
    bool IsPairLine(std::string_view line, std::string_view* value) const
    {
        std::string_view key;
        if (!Candidate(line, false) || !SplitPairLine(line, &key, value) || key.substr(0, key.find('\0')) != key_) {
            return false;
        }
        *value = value->substr(0, value->find('\0'));
        return true;
    }

private:
    bool Candidate(std::string_view line, bool skipEquals) const
    {
        if (!quick_) {
            return true;
        }
        size_t i = 0;
        if (skipEquals) {
            while (i < line.size() && line[i] == '=') {
                i++;
            }
        }
        while (i < line.size() && IsBlank(line[i])) {
            i++;
        }
        return At(line, i) || (i < line.size() && line[i] == '"' && At(line, i + 1));
    }
    bool At(std::string_view line, size_t i) const
    {
        return line.size() - i >= key_.size() && memcmp(line.data() + i, key_.data(), key_.size()) == 0;
    }

    std::string_view key_;
    bool quick_ = false;  // the key starts with a byte the trim keeps
};

// The number (from 0) of the first line matching the pattern (flags 0x1: the
// last); -1 when none matches, -2 on a read error.
long FindLineNumber(LineSource& lines, const char* pattern, int flags);

// Calls fn(key, value) for every live pair of the hash in slot order; stops
// at the first non-zero result of fn and returns it; -1 when the keys cannot
// be listed.
template <class Fn>
int ForEachPair(const TLIBSZHASH* pairs, Fn fn);

// How opening the file of an editor or reader went.
enum class OpenResult {
    Opened,      // a regular file, its descriptor in *fd
    Absent,      // nothing at all at the name
    Failed,      // open failed (errno kept), also for a symbolic link to nothing
    NotRegular,  // a directory, FIFO, socket or device at the name
    StatFailed,  // fstat failed (errno kept)
};
// Opens file with flags (plus O_NONBLOCK, O_CLOEXEC and O_LARGEFILE, so that
// a FIFO at the name cannot stall the call) and accepts only a regular file;
// its fstat in *st when st is given. Logs what it refuses.
OpenResult OpenPlainFile(const char* file, int flags, Fd* fd, struct stat* st = nullptr);

// Creates a missing file holding content: written and synced as a temporary
// copy first, then linked to the name, so that the name never shows a file
// shorter than content. 1 created, 0 when the file exists after all (then
// rewrite it), -1 with 0x0900 or 0x0B00.
int CreateFile(const char* file, std::string_view content);

// A reader that could not read its file as far as it had to: logged, -1
// with 0x0A00. A read error is never taken for an absent key or a shorter
// file, which a caller would answer with a default or write back.
int ReadFailure(const char* file);

// Makes the hash *ppHash when the caller passed none; false with 0x0200.
bool EnsureHash(TLIBSZHASH** ppHash);

}  // namespace qvx::conf

// Writes "[section]\n" (when a section is given) and every pair of the hash in
// slot order with the pair format; 0, or -1 with 0x0D00 (bad format) or 0x0B00.
int TLIBIHash2File(qvx::conf::Writer& out, const char* szSection, const TLIBSZHASH* pPairs, const char* szFormat);
// The section rewrite engine behind TLIBCFileSetSection (writeFlag 1) and
// TLIBCFileRemoveSection (no pairs, writeFlag 0).
int TLIBIFileModifySection(const char* szFile, const char* szSection, const char* szNewName, TLIBSZHASH* pPairs,
                           int writeFlag, const char* szFormat);

namespace qvx::conf {

template <class Fn>
int ForEachPair(const TLIBSZHASH* pairs, Fn fn)
{
    if (pairs == nullptr || pairs->nItem == 0) {
        return 0;
    }
    SzList keys(512);
    if (!keys) {
        return -1;
    }
    int n = TLIBCSzHashEnumKey(pairs, keys.addr());
    int rc = n < 0 ? -1 : 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        const char* key = TLIBCSzListGet(keys.get(), i);
        rc = fn(key, TLIBCSzHashGetValue(pairs, key));
    }
    return rc;
}

}  // namespace qvx::conf
