// Whether a "._" file is a valid AppleDouble companion of an existing file.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "core/err.h"
#include "ea_internal.h"
#include "qvx/raii.h"

int EACheckAdFile(const char* szPath)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    std::string dir, name;
    ea::SplitPath(szPath, &dir, &name);
    if (name.compare(0, 2, "._") != 0) {
        return -2;
    }
    // Any user of the share may put a FIFO or a link at the name: read only
    // a regular file, and never wait.
    qvx::Fd fd(ea::OpenStreamFile(szPath, O_RDONLY));
    unsigned char magic[4];
    if (fd.get() < 0 || !ea::ReadAt(fd.get(), magic, sizeof magic, 0) || ea::Get32(magic) != TENV_EAS_MAGIC) {
        return -3;
    }
    std::string target = name.substr(2);
    if (target.empty()) {
        return -4;
    }
    if (szPath[0] != '\0' && std::string(szPath).find('/') != std::string::npos) {
        target = dir + "/" + target;
    }
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
        return -4;
    }
    return 0;
}
