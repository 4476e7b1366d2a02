#include <unistd.h>

#include <cstdio>
#include <string>
#include <syslog.h>

#include "image_util.h"
#include "qvx/run.h"
#include "updater/image.h"

namespace {

// Runs cksum as cmd says and takes the CRC and length it prints first.
int Cksum(const qvx::Command& cmd, qvx::RunOptions opt, const char* name, char* szCrc, char* szLen)
{
    // A caller that compares the texts after a failure must not see stale words.
    szCrc[0] = '\0';
    szLen[0] = '\0';
    std::string out;
    opt.err = qvx::Stream::kInherit;
    opt.onLine = [&](std::string_view line) { out.append(line).push_back('\n'); };
    qvx::RunResult r = qvx::Run(cmd, opt);
    if (r.start == qvx::RunResult::Start::kNoChild) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", name);
        return -1;
    }
    // Both outputs are 16 bytes.
    int words = sscanf(out.c_str(), "%15s %15s", szCrc, szLen);
    if (words != 2 || !r.Ok()) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", name);
        szCrc[0] = '\0';
        szLen[0] = '\0';
        return -1;
    }
    return 0;
}

}  // namespace

int UPDTGetCksum(const char* pszPath, char* szCrc, char* szLen)
{
    if (pszPath == nullptr || szCrc == nullptr || szLen == nullptr) {
        return -1;
    }
    qvx::RunOptions opt;
    opt.in = qvx::Stream::kInherit;
    return Cksum(qvx::ShellLine("/usr/bin/cksum " + qvx::ShellWord(pszPath)), opt, pszPath, szCrc, szLen);
}

namespace qvx::image {

int GetCksumFd(int fd, char* szCrc, char* szLen, const char* name)
{
    if (lseek(fd, 0, SEEK_SET) != 0) {
        szCrc[0] = '\0';
        szLen[0] = '\0';
        syslog(LOG_ERR, "Fail to get checksum of %s\n", name);
        return -1;
    }
    qvx::RunOptions opt;
    opt.inFd = fd;
    return Cksum(qvx::Program({"/usr/bin/cksum"}), opt, name, szCrc, szLen);
}

}  // namespace qvx::image
