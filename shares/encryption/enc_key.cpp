// Writing a share's key file (action 3) and checking or restoring it (action
// 4). They call each other: a mode-4 write first reads the passphrase back,
// and a check that finds no key file and no usable backup writes one anew.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/err.h"
#include "enc_internal.h"
#include "qvx/copy_text.h"
#include "qvx/raii.h"
#include "qvx/remove_tree.h"

namespace qvx::shares::enc {
namespace {

constexpr long long kPassphraseSize = 32;
constexpr long long kVerifierSize = 64;

long long ExpectedSize(int mode)
{
    return mode == TENV_SHARE_KEYFILE_PASSPHRASE ? kPassphraseSize
           : mode == TENV_SHARE_KEYFILE_VERIFIER ? kVerifierSize
                                                 : -1;
}

// The key folder: root's own real folder (not a link to one).
bool KeyDirStands()
{
    struct stat st;
    return lstat(TENV_SHARE_ENC_KEY_DIR, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0;
}

int EnsureKeyDir()
{
    if (!KeyDirStands()) {
        // What else stands at the name (a file, a link) goes; a folder of
        // another owner stays and fails the make below.
        if (unlink(TENV_SHARE_ENC_KEY_DIR) != 0 && errno != ENOENT && errno != EISDIR) {
            TLIBC_LOG_ERR("unlink(%s) failed. errno=%d/%m", TENV_SHARE_ENC_KEY_DIR, errno);
        }
        // Another first wrap may make it meanwhile: the folder it made serves
        // this one as well.
        if (mkdir(TENV_SHARE_ENC_KEY_DIR, 0700) != 0 && !(errno == EEXIST && KeyDirStands())) {
            TLIBC_LOG_ERR("Failed to create encrypt key dir.");
            TLIBC_ERR_SET(TENV_ERR_SHARE_MKDIR);
            return -1;
        }
    }
    chmod(TENV_SHARE_ENC_KEY_DIR, 0700);
    return 0;
}

// The export copy's name made ready for the wrap tool: whatever stands there
// (a leftover, or a link, FIFO or folder another user planted in /tmp) goes
// without being followed, and the file is made afresh, empty and private, so
// that the tool never writes through what someone else put there.
int PrepareExportFile(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) ? !qvx::RemoveTree(path.c_str()) : unlink(path.c_str()) != 0 && errno != ENOENT)) {
        TLIBC_LOG_ERR("[%s] cannot be replaced", path.c_str());
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    qvx::Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        TLIBC_LOG_ERR("create [%s] failed. errno=%d/%m", path.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    return 0;
}

enum class BackupStep { kKeep, kDelete, kReplace, kMake };

BackupStep ChooseBackupStep(int mode, bool found, long long size)
{
    if (!found) {
        return mode == TENV_SHARE_KEYFILE_RECOVER ? BackupStep::kKeep : BackupStep::kMake;
    }
    switch (mode) {
    case TENV_SHARE_KEYFILE_VERIFIER:
        return size == kVerifierSize ? BackupStep::kKeep : BackupStep::kDelete;
    case TENV_SHARE_KEYFILE_PASSPHRASE:
        return size == kPassphraseSize ? BackupStep::kKeep
               : size == kVerifierSize ? BackupStep::kReplace
                                       : BackupStep::kDelete;
    default:  // a mode-4 write turned a mode-2 key file into mode 3
        return size == kPassphraseSize ? BackupStep::kReplace : BackupStep::kKeep;
    }
}

int UpdateBackup(const TENV_SHARE_ENC_REQ* pReq, int mode)
{
    Backup backup;
    int found = FindBackup(pReq->szName, &backup);
    if (found < 0) {
        return -1;
    }
    BackupStep step = ChooseBackupStep(mode, found == 1, backup.size);
    if (step == BackupStep::kKeep) {
        return 0;
    }
    if (found == 1 && unlink(backup.path.c_str()) != 0 && errno != ENOENT) {
        TLIBC_LOG_ERR("unlink(%s) failed. errno=%d/%m", backup.path.c_str(), errno);
    }
    if (step == BackupStep::kDelete) {
        return 0;
    }
    std::string to = NewBackupPath(pReq->szName);
    if (step == BackupStep::kReplace) {
        syslog(LOG_ERR, "%s:%d share[%s] restore key file", __FILE_NAME__, __LINE__, pReq->szName);
    } else {
        syslog(LOG_ERR, "%s:%d first mount enc share[%s], backup key file[%s]", __FILE_NAME__, __LINE__, pReq->szName,
               to.c_str());
    }
    return CopyKeyFile(pReq->szKeyPath, to);
}

// A key file that does not unwrap (damaged, or cut short of a rewrap for
// another name) gives way to a backup of the expected size that does: the
// backup is tried first and copied over the key file only once it opened.
// As RunKeyTool.
int UnwrapBackup(const TENV_SHARE_ENC_REQ* pReq, const Backup& backup, const std::string& password, std::string* pText)
{
    const int ran = RunKeyTool(TENV_SHARE_ENC_TOOL_UNWRAP, backup.path.c_str(), password + "\n", "popen", pText);
    if (ran == 1) {
        syslog(LOG_ERR, "%s:%d [%s] does not open, dump [%s] back", __FILE_NAME__, __LINE__, pReq->szKeyPath,
               backup.path.c_str());
        CopyKeyFile(backup.path, pReq->szKeyPath);
    }
    return ran;
}

// Whether the text unwrapped from a key file is the passphrase in the form
// other than the record's (mode): its verifier where the record keeps the
// passphrase, the passphrase itself where the record keeps the verifier. A
// passphrase file never holds a verifier: one given as the passphrase would
// otherwise open the share, and have its key file written from it.
bool OtherFormMatches(int mode, const std::string& text, const char* szPassphrase, const std::string& password)
{
    if (mode == TENV_SHARE_KEYFILE_PASSPHRASE) {
        const std::string verifier = Md5Crypt(szPassphrase, password.c_str());
        return !verifier.empty() && text == verifier;
    }
    const std::string shape = BareSalt() + "$";
    const bool verifierShape = text.size() == shape.size() + 22 && text.compare(0, shape.size(), shape) == 0;
    return mode == TENV_SHARE_KEYFILE_VERIFIER && !verifierShape && !text.empty() && text == szPassphrase;
}

// The request's key path filled in; the share's wrapping password, or ""
// (an empty name or one that cannot name a file: 0x0D00).
std::string KeyPathAndPassword(TENV_SHARE_ENC_REQ* pReq)
{
    if (FillKeyPath(pReq) != 0) {
        return {};
    }
    return WrapPassword(pReq->szName);
}

}  // namespace

int KeyWrap(TENV_SHARE_ENC_REQ* pReq)
{
    std::string password = KeyPathAndPassword(pReq);
    if (password.empty()) {
        return -1;
    }
    const int mode = pReq->keyFileMode;
    std::string keyPath = pReq->szKeyPath;
    std::string text;
    switch (mode) {
    case TENV_SHARE_KEYFILE_PASSPHRASE:
        text = pReq->szPassphrase;
        break;
    case TENV_SHARE_KEYFILE_RECOVER:
        if (KeyVerify(pReq) != 0) {
            return -1;
        }
        [[fallthrough]];
    case TENV_SHARE_KEYFILE_VERIFIER:
        text = Md5Crypt(pReq->szPassphrase, password.c_str());
        if (text.empty()) {
            TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
            return -1;
        }
        break;
    case TENV_SHARE_KEYFILE_EXPORT:
        text = pReq->szPassphrase;
        password = BareSalt();
        keyPath = std::string(TENV_SHARE_ENC_EXPORT_PREFIX) + pReq->szName;
        break;
    default:
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    if (EnsureKeyDir() != 0) {
        return -1;
    }
    const std::string input = text + "\n" + password + "\n";
    if (mode == TENV_SHARE_KEYFILE_EXPORT) {
        if (PrepareExportFile(keyPath) != 0) {
            return -1;
        }
        if (RunKeyTool(TENV_SHARE_ENC_TOOL_WRAP, keyPath.c_str(), input, "wrap key") != 1) {
            unlink(keyPath.c_str());
            return -1;
        }
        return 0;
    }
    // The key file may be the only good copy: the tool writes a private file
    // beside it, which replaces it whole only once written and synced. A
    // failed or cut write leaves the key file and the backups as they were.
    qvx::conf::TempCopy tmp;
    if (MakeKeyTemp(keyPath, &tmp) != 0 ||
        RunKeyTool(TENV_SHARE_ENC_TOOL_WRAP, tmp.name().c_str(), input, "wrap key") != 1) {
        return -1;
    }
    if (RenameKeyTemp(&tmp, keyPath) != 0) {
        TLIBC_LOG_ERR("rename [%s] to [%s] failed. errno=%d/%m", tmp.name().c_str(), keyPath.c_str(), errno);
        TLIBC_ERR_SET(TLIBC_ERR_RENAME);
        return -1;
    }
    return UpdateBackup(pReq, mode);
}

int KeyVerify(TENV_SHARE_ENC_REQ* pReq)
{
    int mode = pReq->keyFileMode;
    if (pReq->szName[0] == '\0' || mode < TENV_SHARE_KEYFILE_AUTO || mode > TENV_SHARE_KEYFILE_EXPORT) {
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    std::string password = KeyPathAndPassword(pReq);
    if (password.empty()) {
        return -1;
    }
    // The share's record decides the form: a key file of the other form is
    // what a conversion cut between its two writes leaves.
    const bool byRecord = mode == TENV_SHARE_KEYFILE_AUTO;
    if (mode == TENV_SHARE_KEYFILE_AUTO) {
        TENV_SHARE* share = nullptr;
        TENV_SHARE* owned = nullptr;
        if (TakeShare(pReq, &share, &owned, "ShareGet") < 0) {
            return -1;
        }
        mode =
            (share->flags & TENV_SHARE_FLAG_AUTODECRYPT) ? TENV_SHARE_KEYFILE_PASSPHRASE : TENV_SHARE_KEYFILE_VERIFIER;
        TENVShareFree(owned);
    } else if (mode == TENV_SHARE_KEYFILE_EXPORT) {
        password = BareSalt();
    }
    const long long expected = ExpectedSize(mode);

    Backup backup;
    bool haveBackup = FindBackup(pReq->szName, &backup) == 1;
    struct stat st;
    if (stat(pReq->szKeyPath, &st) != 0) {
        if (expected < 0) {
            syslog(LOG_ERR, "%s:%d %s not found", __FILE_NAME__, __LINE__, pReq->szKeyPath);
            TLIBC_ERR_SET(TENV_ERR_NO_KEY_FILE);
            return -1;
        }
        bool restored = false;
        if (haveBackup && backup.size == expected) {
            syslog(LOG_ERR, "%s:%d [%s] not found, dump [%s] back", __FILE_NAME__, __LINE__, pReq->szKeyPath,
                   backup.path.c_str());
            restored = CopyKeyFile(backup.path, pReq->szKeyPath) == 0;
            if (!restored) {
                syslog(LOG_ERR, "%s:%d failed to dump [%s] back", __FILE_NAME__, __LINE__, backup.path.c_str());
            }
        } else {
            syslog(LOG_ERR, "%s:%d %s not found. restore!", __FILE_NAME__, __LINE__, pReq->szKeyPath);
        }
        if (!restored) {
            const int given = pReq->keyFileMode;
            pReq->keyFileMode = mode;
            int rc = KeyWrap(pReq);
            pReq->keyFileMode = given;
            return rc;
        }
    } else if (expected > 0 && st.st_size != expected && haveBackup && backup.size == expected) {
        if (CopyKeyFile(backup.path, pReq->szKeyPath) == 0) {
            syslog(LOG_ERR, "%s:%d [%s:%lld] size error! dump [%s] back", __FILE_NAME__, __LINE__, pReq->szKeyPath,
                   static_cast<long long>(st.st_size), backup.path.c_str());
        } else {
            syslog(LOG_ERR, "%s:%d [%s:%lld] size error! failed to dump [%s] back", __FILE_NAME__, __LINE__,
                   pReq->szKeyPath, static_cast<long long>(st.st_size), backup.path.c_str());
        }
    }

    std::string text;
    int ran = RunKeyTool(TENV_SHARE_ENC_TOOL_UNWRAP, pReq->szKeyPath, password + "\n", "popen", &text);
    if (ran == 0 && expected > 0 && haveBackup && backup.size == expected) {
        ran = UnwrapBackup(pReq, backup, password, &text);
    }
    if (ran < 0) {
        return -1;
    }
    if (ran == 0) {
        syslog(LOG_ERR, "%s:%d output error [%s]. error=[%d/%m]", __FILE_NAME__, __LINE__, pReq->szKeyPath, errno);
        TLIBC_ERR_SET(TENV_ERR_KEY_MISMATCH);
        return -1;
    }
    switch (mode) {
    case TENV_SHARE_KEYFILE_PASSPHRASE:
    case TENV_SHARE_KEYFILE_VERIFIER: {
        std::string want = mode == TENV_SHARE_KEYFILE_PASSPHRASE ? std::string(pReq->szPassphrase)
                                                                 : Md5Crypt(pReq->szPassphrase, password.c_str());
        if (!want.empty() && text == want) {
            return 0;
        }
        if (byRecord && OtherFormMatches(mode, text, pReq->szPassphrase, password)) {
            // Written again in the record's form, whole or not at all.
            syslog(LOG_ERR, "%s:%d [%s] holds the other form of the key, written again", __FILE_NAME__, __LINE__,
                   pReq->szKeyPath);
            const int given = pReq->keyFileMode;
            pReq->keyFileMode = mode;
            if (KeyWrap(pReq) != 0) {
                TLIBC_LOG_ERR("Failed to write [%s] again, tenverr=0x%04X", pReq->szKeyPath, TLIBCErrGet());
            }
            pReq->keyFileMode = given;
            TLIBCErrSetCode(TLIBC_ERR_NONE);
            return 0;
        }
        TLIBC_ERR_SET(TENV_ERR_KEY_MISMATCH);
        return -1;
    }
    case TENV_SHARE_KEYFILE_RECOVER:
        qvx::CopyText(pReq->szPassphrase, text.c_str());
        return 0;
    default: {  // an imported copy: its passphrase makes the share's own key file
        qvx::CopyText(pReq->szPassphrase, text.c_str());
        unlink(pReq->szKeyPath);
        pReq->szKeyPath[0] = '\0';
        pReq->keyFileMode = TENV_SHARE_KEYFILE_AUTO;
        int rc = KeyVerify(pReq);
        pReq->keyFileMode = TENV_SHARE_KEYFILE_EXPORT;
        return rc;
    }
    }
}

}  // namespace qvx::shares::enc
