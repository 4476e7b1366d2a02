#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/conf.h"
#include "core/err.h"
#include "qvx/crypt_r.h"
#include "core/info.h"
#include "core/unicode.h"
#include "enc_internal.h"
#include "qvx/copy_text.h"
#include "qvx/io.h"
#include "qvx/open_regular.h"
#include "qvx/raii.h"
#include "qvx/rewrite.h"
#include "qvx/run.h"
#include "shares/copy.h"
#include "shares/share.h"
#include "shares_internal.h"

namespace qvx::shares::enc {

bool NameUsable(const char* szName)
{
    // Only a name a share can have: the name goes into the export's header
    // lines (a line end or quote would add lines of the caller's own) and into
    // key-file names whose backups are told apart by the first '@'.
    return BlTLIBIsShareName(szName) == 1 && strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0;
}

bool FolderOnVolume(const char* szPath, const char* szStore)
{
    if (!PathOnVolume(szPath) || (szStore != nullptr && !PathOnVolume(szStore))) {
        syslog(LOG_ERR, "%s:%d [%s] path error", __FILE_NAME__, __LINE__, szStore != nullptr ? szStore : szPath);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return false;
    }
    return true;
}

std::string KeyPathOf(const char* szName) { return std::string(TENV_SHARE_ENC_KEY_DIR "/") + szName; }

int FillKeyPath(TENV_SHARE_ENC_REQ* pReq)
{
    if (!NameUsable(pReq->szName)) {
        TLIBC_LOG_ERR("[%s] cannot name a key file", pReq->szName);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (pReq->szKeyPath[0] != '\0') {
        return 0;
    }
    std::string path = KeyPathOf(pReq->szName);
    if (path.size() >= sizeof(pReq->szKeyPath)) {
        TLIBC_ERR_SET(TENV_ERR_VALUE_TOO_LONG);
        return -1;
    }
    memcpy(pReq->szKeyPath, path.c_str(), path.size() + 1);
    return 0;
}

std::string Md5Crypt(const char* szKey, const char* szSetting)
{
    // crypt_r keeps any caller's crypt() result intact; libxcrypt answers a
    // refused setting with a text starting with '*'.
    struct crypt_data cd;
    memset(&cd, 0, sizeof(cd));
    const char* hashed = qvx::CryptR(szKey, szSetting, &cd);
    if (hashed == nullptr || hashed[0] == '*') {
        return {};
    }
    return hashed;
}

std::string BareSalt()
{
    // Every writer and reader of key files must agree on the salt: a setting
    // that is not eight characters of the crypt alphabet is not one the tools
    // could have used, so the default stands.
    char buf[64] = "";
    std::string salt = TENV_SHARE_ENC_SALT_DEFAULT;
    if (TLIBCFileGetKeyValue(TLIBC_INFO_FILE, TENV_SHARE_ENC_SALT_KEY, buf, sizeof(buf), 0) > 0) {
        if (strlen(buf) == 8 && strspn(buf, "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == 8) {
            salt = buf;
        } else {
            syslog(LOG_WARNING, "%s:%d bad %s [%s], using the default", __FILE_NAME__, __LINE__,
                   TENV_SHARE_ENC_SALT_KEY, buf);
        }
    }
    return "$1$" + salt;
}

std::string WrapPassword(const char* szName)
{
    std::string w = Md5Crypt(szName, BareSalt().c_str());
    if (w.empty() || w.size() > 63) {
        TLIBC_LOG_ERR("crypt of [%s] failed", szName);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return {};
    }
    return w;
}

int FindBackup(const char* szName, Backup* pBackup)
{
    qvx::Dir dir(opendir(TENV_SHARE_ENC_KEY_DIR));
    if (!dir) {
        if (errno == ENOENT) {
            return 0;
        }
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        TLIBC_LOG_ERR("can't open dir [%s][0x%04X %s:%d]", TENV_SHARE_ENC_KEY_DIR, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    while (struct dirent* ent = readdir(dir.get())) {
        if (strchr(ent->d_name, '@') == nullptr) {
            continue;
        }
        char prefix[257] = "";
        char rest[256] = "";
        if (sscanf(ent->d_name, "%256[^@]@%255s", prefix, rest) < 1 ||
            TLIBCUnicodeUTF8StrCaseCmp(prefix, szName) != 0) {
            continue;
        }
        pBackup->path = std::string(TENV_SHARE_ENC_KEY_DIR "/") + ent->d_name;
        struct stat st;
        pBackup->size = lstat(pBackup->path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        return 1;
    }
    return 0;
}

int CopyKeyToTemp(const std::string& from, const std::string& to, qvx::conf::TempCopy* pTmp)
{
    // A key file is a few dozen bytes: anything larger is no key file.
    constexpr size_t kMaxKeyFile = 4096;
    qvx::Fd in;
    char bytes[kMaxKeyFile + 1];
    size_t n = 0;
    const int made = MakeKeyTemp(to, pTmp);
    if (qvx::OpenRegular(from.c_str(), O_RDONLY, qvx::Trust::kRootOnly, &in) != qvx::Opened::kOk ||
        (n = qvx::ReadFull(in.get(), bytes, sizeof(bytes))) > kMaxKeyFile || made != 0 ||
        !qvx::WriteAll(pTmp->fd(), bytes, n) || fsync(pTmp->fd()) != 0) {
        TLIBC_LOG_ERR("copy [%s] to [%s] failed", from.c_str(), to.c_str());
        TLIBC_ERR_SET(TENV_ERR_COPY_FAILED);
        pTmp->Remove();
        return -1;
    }
    return 0;
}

int CopyKeyFile(const std::string& from, const std::string& to)
{
    // Through a private copy renamed over the name: the key file, which may
    // be the only good one, is never rewritten in place, and a link at the
    // name is replaced, never followed.
    qvx::conf::TempCopy tmp;
    if (CopyKeyToTemp(from, to, &tmp) != 0) {
        return -1;
    }
    if (rename(tmp.name().c_str(), to.c_str()) != 0) {
        TLIBC_LOG_ERR("copy [%s] to [%s] failed", from.c_str(), to.c_str());
        TLIBC_ERR_SET(TENV_ERR_COPY_FAILED);
        return -1;
    }
    tmp.Forget();
    tmp.SyncDir(to);
    return 0;
}

int RenameKeyTemp(qvx::conf::TempCopy* pTmp, const std::string& to)
{
    // The tool wrote the file by its name: what stands there now is synced.
    struct stat st;
    qvx::Fd written(open(pTmp->name().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!written || fstat(written.get(), &st) != 0 || !S_ISREG(st.st_mode) || fchmod(written.get(), 0600) != 0 ||
        fsync(written.get()) != 0 || rename(pTmp->name().c_str(), to.c_str()) != 0) {
        return -1;
    }
    pTmp->Forget();
    pTmp->SyncDir(to);
    return 0;
}

int MakeKeyTemp(const std::string& to, qvx::conf::TempCopy* pTmp)
{
    // In the key folder the name starts with '@', as no share's key file
    // does, and is no backup of any (nothing stands before the '@').
    const std::string prefix = TENV_SHARE_ENC_KEY_DIR "/@key.";
    const bool inKeyDir = to.substr(0, to.rfind('/')) == TENV_SHARE_ENC_KEY_DIR;
    if (inKeyDir) {
        qvx::conf::RemoveLeftoverCopies(prefix);
    }
    if ((inKeyDir ? pTmp->MakeAt(prefix, 0600) : pTmp->Make(to, 0600)) != 0) {
        TLIBC_LOG_ERR("create a private copy of [%s] failed. errno=%d/%m", to.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    return 0;
}

std::string NewBackupPath(const char* szName)
{
    char buf[4096];
    snprintf(buf, sizeof(buf), "%s/%s@%ld", TENV_SHARE_ENC_KEY_DIR, szName, static_cast<long>(time(nullptr)));
    return buf;
}

int RunKeyTool(const char* szTool, const char* szKeyPath, const std::string& input, const char* szWhat,
               std::string* pSecondLine)
{
    qvx::RunOptions opt;
    opt.input = input;
    int n = 0;
    if (pSecondLine != nullptr) {
        pSecondLine->clear();
        opt.onLine = [&](std::string_view line) {
            if (++n == 2) {
                pSecondLine->assign(line);
            }
        };
    }
    qvx::RunResult r = qvx::Run(qvx::Program({szTool, szKeyPath}), opt);
    if (r.start != qvx::RunResult::Start::kRan) {
        TLIBC_LOG_ERR("%s failed.", szWhat);
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return -1;
    }
    if (!r.Ok() || (pSecondLine != nullptr && n < 2)) {
        TLIBC_LOG_ERR("%s [%s] failed, status %d", szTool, szKeyPath, r.ShellStatus());
        TLIBC_ERR_SET(TLIBC_ERR_CHILD);
        return 0;
    }
    return 1;
}

int TakeShare(TENV_SHARE_ENC_REQ* pReq, TENV_SHARE** ppShare, TENV_SHARE** ppOwned, const char* szWhat)
{
    if (pReq->pTarget != nullptr) {
        *ppShare = pReq->pTarget;
        return 0;
    }
    if (TENVShareGet(pReq->szName, ppOwned) != 0) {
        syslog(LOG_ERR, "%s:%d %s(%s) failed, tenverr=0x%04X", __FILE_NAME__, __LINE__, szWhat, pReq->szName,
               TLIBCErrGet());
        return -1;
    }
    *ppShare = *ppOwned;
    return 1;
}

}  // namespace qvx::shares::enc
