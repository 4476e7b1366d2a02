#include "qvx/sections.h"

#include <string>
#include <unordered_map>
#include <deque>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"

namespace qvx {

namespace {

struct Section {
    std::string name;
    size_t pairs;  // index of the first section of this name in the hashes
};

}  // namespace

namespace {

int WalkSections(conf::LineSource& lines, const char* szFile,
                 const std::function<int(const char* szName, const TLIBSZHASH* pPairs)>& fn)
{
    std::vector<Section> sections;
    std::deque<SzHash> hashes;  // holders do not move
    std::unordered_map<std::string, size_t> first;
    // The hash that the current section's lines go to; null for the body of
    // a repeated name, whose lines a by-name read never sees.
    TLIBSZHASH** current = nullptr;
    while (lines.Next()) {
        std::string_view line = lines.view();
        if (conf::IsHeader(line)) {
            if (line.size() >= 1024) {
                TLIBC_LOG_ERR("section header of %zu bytes in %s", line.size(), szFile);
                return -1;
            }
            while (!line.empty() && conf::IsBlank(line.back())) {
                line.remove_suffix(1);
            }
            std::string name(line.substr(1, line.size() - 2));
            auto [it, added] = first.emplace(name, hashes.size());
            current = nullptr;
            if (added) {
                hashes.emplace_back(512);
                if (!hashes.back()) {
                    TLIBC_ERR_SET(TLIBC_ERR_NOMEM);
                    return -1;
                }
                current = hashes.back().addr();
            }
            sections.push_back({std::move(name), it->second});
            continue;
        }
        // A line that begins with '[' ends a body even when it is no header.
        if (line[0] == '[') {
            current = nullptr;
            continue;
        }
        if (current != nullptr && conf::SetPairOfLine(lines.CString(), lines.size(), current) < 0) {
            return -1;
        }
    }
    if (lines.Failed()) {
        return conf::ReadFailure(szFile);
    }
    for (const Section& s : sections) {
        if (int rc = fn(s.name.c_str(), hashes[s.pairs].get()); rc != 0) {
            return rc;
        }
    }
    return 0;
}

}  // namespace

int ForEachSection(const char* szFile, const std::function<int(const char* szName, const TLIBSZHASH* pPairs)>& fn)
{
    TLIBC_CHECK_ARG(szFile != nullptr && fn, -1);
    conf::FileLines lines;
    if (!lines.Open(szFile)) {
        return -1;
    }
    return WalkSections(lines, szFile, fn);
}

int ForEachSection(int fd, const char* szFile,
                   const std::function<int(const char* szName, const TLIBSZHASH* pPairs)>& fn)
{
    TLIBC_CHECK_ARG(fd >= 0 && szFile != nullptr && fn, -1);
    struct stat st;
    if (fstat(fd, &st) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        return conf::ReadFailure(szFile);
    }
    conf::LineSource lines;
    lines.Attach(fd, st.st_size);
    return WalkSections(lines, szFile, fn);
}

}  // namespace qvx
