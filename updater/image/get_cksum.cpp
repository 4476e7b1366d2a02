#include <cstdio>
#include <string>
#include <syslog.h>

#include "qvx/run.h"
#include "updater/image.h"

int UPDTGetCksum(const char* pszPath, char* szCrc, char* szLen)
{
    if (pszPath == nullptr || szCrc == nullptr || szLen == nullptr) {
        return -1;
    }
    // A caller that compares the texts after a failure must not see stale words.
    szCrc[0] = '\0';
    szLen[0] = '\0';
    std::string out;
    qvx::RunOptions opt;
    opt.in = opt.err = qvx::Stream::kInherit;
    opt.onLine = [&](std::string_view line) { out.append(line).push_back('\n'); };
    qvx::RunResult r = qvx::Run(qvx::ShellLine("/usr/bin/cksum " + qvx::ShellWord(pszPath)), opt);
    if (r.start == qvx::RunResult::Start::kNoChild) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", pszPath);
        return -1;
    }
    // Both outputs are 16 bytes.
    int words = sscanf(out.c_str(), "%15s %15s", szCrc, szLen);
    if (words != 2 || !r.Ok()) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", pszPath);
        szCrc[0] = '\0';
        szLen[0] = '\0';
        return -1;
    }
    return 0;
}
