#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "cksum/fields.h"
#include "qvx/path_guard.h"
#include "qvx/raii.h"
#include "qvx/run.h"
#include "updater/cksum.h"

namespace {

// Lines of the list are at most 511 characters with their newline.
constexpr size_t kMaxLine = 511;
constexpr size_t kMaxAnswer = 511;

// A decimal field of the list as the 32-bit value it is summed and compared as.
bool ParseNumber(std::string_view text, uint32_t* value)
{
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// Runs "/usr/bin/cksum -o 3 path" from an argument vector and keeps the start
// of its first line. Only a normal exit with status 0 counts as success; its
// output is read to the end so that it never dies of a closed pipe.
int RunCksum(const std::string& path, std::string* answer)
{
    bool got = false;
    qvx::RunOptions opt;
    opt.maxLine = kMaxAnswer;
    opt.onLine = [&](std::string_view line) {
        if (!got) {
            *answer = line;
            got = true;
        }
    };
    return qvx::Run(qvx::Program({CKSUM_PROGRAM, "-o", "3", path}), opt).Ok() ? 0 : CKSUM_ERR_COMMAND;
}

// What the cksum program answers for the file. Devices and FIFOs are never
// read; a link stands for its own length.
int CksumAnswer(const std::string& path, const struct stat& st, std::string* answer)
{
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
        *answer = "0 0";
        return 0;
    }
    if (S_ISLNK(st.st_mode)) {
        *answer = "0 " + std::to_string(static_cast<long>(st.st_size));
        return 0;
    }
    return RunCksum(path, answer);
}

struct Sums {
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t sample = 0;
};

// "#", optional blanks, "Tenvcksum" and the three sums of the lines before it.
bool TrailerMatches(std::string_view line, const Sums& sums)
{
    line.remove_prefix(1);
    if (cksum::NextField(line, 15) != CKSUM_TRAILER_WORD) {
        return false;
    }
    uint32_t size, position, sample;
    return ParseNumber(cksum::NextField(line, 15), &size) && ParseNumber(cksum::NextField(line, 15), &position) &&
           ParseNumber(cksum::NextField(line, 15), &sample) && size == sums.size && position == sums.position &&
           sample == sums.sample;
}

// One file line: CRC, size, name, sample position, sample sum.
int CheckFileLine(const std::string& dir, std::string_view line, Sums* sums)
{
    const cksum::FileLine f = cksum::SplitFileLine(line);
    const std::string_view crc = f.crc;
    const std::string_view sizeText = f.size;
    const std::string_view name = f.name;
    uint32_t size, position, sample;
    if (crc.empty() || sizeText.empty() || name.empty() || !ParseNumber(sizeText, &size) ||
        !ParseNumber(f.position, &position) || !ParseNumber(f.sample, &sample)) {
        return CKSUM_ERR_MISMATCH;
    }
    // A name is the file's in the folder checked: one that leaves it would
    // have the list vouch for a file elsewhere.
    if (name.front() == '/' || qvx::HasDotComponent(name)) {
        return CKSUM_ERR_MISMATCH;
    }

    std::string path = dir + "/" + std::string(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return CKSUM_ERR_STAT;
    }
    std::string answer;
    if (CksumAnswer(path, st, &answer) != 0) {
        return CKSUM_ERR_COMMAND;
    }
    int offset = static_cast<int32_t>(position);
    int gotSum = 0, gotSize = 0;
    int ret = CKSUMIGetSample(path.c_str(), &offset, &gotSum, &gotSize);
    if (ret != 0) {
        return ret;
    }
    if (static_cast<uint32_t>(gotSum) != sample || static_cast<uint32_t>(gotSize) != size) {
        return CKSUM_ERR_MISMATCH;
    }
    ret = CKSUMIReadResult(answer.c_str(), std::string(crc).c_str(), std::string(sizeText).c_str());
    if (ret != 0) {
        return ret;
    }
    sums->size += size;
    sums->position += position;
    sums->sample += sample;
    return 0;
}

int VerifyList(const std::string& dir, FILE* list, int trailerRequired)
{
    Sums sums;
    int checked = 0;
    struct LineBuffer {
        char* text = nullptr;
        size_t cap = 0;
        ~LineBuffer() { free(text); }
    } buf;
    for (;;) {
        ssize_t n = getline(&buf.text, &buf.cap, list);
        if (n < 0) {
            // A list that cannot be read to its end is not a list that matched.
            if (ferror(list)) {
                return CKSUM_ERR_READ;
            }
            break;
        }
        if (static_cast<size_t>(n) > kMaxLine) {
            return CKSUM_ERR_MISMATCH;
        }
        std::string_view line(buf.text);
        if (line.empty() || line[0] == '\n') {
            return CKSUM_ERR_MISMATCH;
        }
        if (line[0] == '#') {
            if (!TrailerMatches(line, sums)) {
                return CKSUM_ERR_MISMATCH;
            }
            return checked > 0 ? 0 : CKSUM_ERR_MISMATCH;
        }
        int ret = CheckFileLine(dir, line, &sums);
        if (ret != 0) {
            return ret;
        }
        ++checked;
    }
    if (trailerRequired != 0) {
        return CKSUM_ERR_MISMATCH;
    }
    return checked > 0 ? 0 : CKSUM_ERR_MISMATCH;
}

}  // namespace

int CKSUMIVerifyDir(const char* dir, int trailerRequired)
{
    if (dir == nullptr || *dir == '\0') {
        return CKSUM_ERR_NO_DIR;
    }
    try {
        std::string directory(dir);
        qvx::File list(fopen((directory + "/" + CKSUM_LIST_NAME).c_str(), "re"));
        if (!list) {
            return CKSUM_ERR_OPEN;
        }
        return VerifyList(directory, list.get(), trailerRequired);
    } catch (const std::bad_alloc&) {
        return CKSUM_ERR_READ;
    }
}
