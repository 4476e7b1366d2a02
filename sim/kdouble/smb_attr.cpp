// The DOS attribute word of files: the appliance's file-system fcntl
// commands set and clear its bits (0x201 clears the archive bit 0x2, 0x202
// sets it, 0x203 sets the hidden bit 0x4, 0x204 the system bit 0x8), and the
// extended stat reports it at byte 116. Words set through the commands live
// in the state folder "smbattr", one file per device and inode, so every
// process sees them and they follow a renamed file; a file no
// command touched has the word an "attr" rule gives it, else 0.
#include "kdouble.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SameFile(const char* path, bool follow, uint64_t dev, uint64_t ino)
{
    struct stat st;
    int r = follow ? stat(path, &st) : lstat(path, &st);
    return r == 0 && static_cast<uint64_t>(st.st_dev) == dev && static_cast<uint64_t>(st.st_ino) == ino;
}

bool StoredWord(uint64_t dev, uint64_t ino, uint32_t* word)
{
    std::string value;
    unsigned long w;
    if (!kd_inode_get("smbattr", dev, ino, &value) || sscanf(value.c_str(), "%lu", &w) != 1) {
        return false;
    }
    *word = static_cast<uint32_t>(w);
    return true;
}

struct Command {
    int cmd;
    const char* name;
    uint32_t set;
    uint32_t clear;
};

constexpr Command kCommands[] = {
    {0x201, "F_CLRSMB_ARCHIVE", 0, 0x2},
    {0x202, "F_SETSMB_ARCHIVE", 0x2, 0},
    {0x203, "F_SETSMB_HIDDEN", 0x4, 0},
    {0x204, "F_SETSMB_SYSTEM", 0x8, 0},
};

long Change(KdCall& c, int fd, int cmd, long)
{
    const Command* command = nullptr;
    for (const Command& k : kCommands) {
        if (k.cmd == cmd) {
            command = &k;
        }
    }
    c.request = command->name;
    if (int e = kd_fault(c)) {
        errno = e;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    uint64_t dev = st.st_dev, ino = st.st_ino;
    uint32_t word = (kd_attr_word(dev, ino) | command->set) & ~command->clear;
    c.Set("word", static_cast<long>(word));
    return kd_inode_put("smbattr", dev, ino, std::to_string(word) + "\n");
}

__attribute__((constructor)) void Register()
{
    for (const Command& k : kCommands) {
        kd_register_fcntl(k.cmd, Change);
    }
}

}  // namespace

uint32_t kd_attr_word(uint64_t dev, uint64_t ino)
{
    uint32_t word = 0;
    if (StoredWord(dev, ino, &word)) {
        return word;
    }
    for (const KdRule& r : kd_rules("attr")) {
        const std::string* p = r.Get("path");
        if (p != nullptr && (SameFile(p->c_str(), false, dev, ino) || SameFile(p->c_str(), true, dev, ino))) {
            return static_cast<uint32_t>(r.Num("value", 0));
        }
    }
    return 0;
}
