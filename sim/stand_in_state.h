// The state the sim's stand-in libraries keep in plain files under
// /.qvx-sim/state/<library>/, so every process of a test sees one state:
// lines read back whole, calls appended one line each.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qvxsim {

// The file's lines without their line ends; none when it is missing.
inline std::vector<std::string> StateLines(const std::string& path)
{
    std::vector<std::string> out;
    FILE* fp = fopen(path.c_str(), "re");
    if (fp == nullptr) {
        return out;
    }
    char buf[2048];
    while (fgets(buf, sizeof buf, fp) != nullptr) {
        buf[strcspn(buf, "\n")] = '\0';
        out.emplace_back(buf);
    }
    fclose(fp);
    return out;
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
