#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <syslog.h>

#include "image_util.h"
#include "updater/image.h"

int UPDTGetCksum(const char* pszPath, char* szCrc, char* szLen)
{
    if (pszPath == nullptr || szCrc == nullptr || szLen == nullptr) {
        return -1;
    }
    // A caller that compares the texts after a failure must not see stale words.
    szCrc[0] = '\0';
    szLen[0] = '\0';
    std::string cmd = std::string("/usr/bin/cksum") + " " + qvx::image::ShellWord(pszPath);
    FILE* fp = popen(cmd.c_str(), "r");
    if (fp == nullptr) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", pszPath);
        return -1;
    }
    // Both outputs are 16 bytes.
    int words = fscanf(fp, "%15s %15s", szCrc, szLen);
    int status = pclose(fp);
    if (words != 2 || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        syslog(LOG_ERR, "Fail to get checksum of %s\n", pszPath);
        szCrc[0] = '\0';
        szLen[0] = '\0';
        return -1;
    }
    return 0;
}
