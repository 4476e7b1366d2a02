// The state the sim's stand-in libraries and daemons keep in plain files
// under /.qvx-sim/state/<part>/, so every process of a test sees one state:
// records appended one whole line each, and read back only as whole lines;
// other files replaced whole (by rename), never rewritten in place, so a
// process reading at the same time sees the old file or the new one.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qvxsim {

// The file's lines without their line ends; none when it is missing. A last
// line without its line end is still being written: it is left out.
inline std::vector<std::string> StateLines(const std::string& path)
{
    std::vector<std::string> out;
    FILE* fp = fopen(path.c_str(), "re");
    if (fp == nullptr) {
        return out;
    }
    std::string line;
    for (int c; (c = getc(fp)) != EOF;) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    fclose(fp);
    return out;
}

// Replaces path by a file holding text: written under a temporary name
// beside it, then renamed into place. False when that failed.
inline bool StateReplace(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".new." + std::to_string(getpid()) + "." + std::to_string(gettid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
    }
    return ok;
}

// Appends one line (with its line end) to dir/name, making dir first.
inline void StateAppend(const char* dir, const char* name, const std::string& line)
{
    mkdir(dir, 0755);
    int fd = open((std::string(dir) + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
}

// Makes the device node a stand-in layer puts over the device below it: a
// block node of the same number when below is a block device, else an empty
// regular file (tests that stack layers on plain files). 0, or -1 with errno.
inline int StateDeviceOver(const std::string& dev, const char* below)
{
    struct stat st;
    if (stat(below, &st) == 0 && S_ISBLK(st.st_mode)) {
        return mknod(dev.c_str(), S_IFBLK | 0660, st.st_rdev);
    }
    int fd = open(dev.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    return 0;
}

}  // namespace qvxsim
