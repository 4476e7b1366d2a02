// Companion paths of a file's metadata: the stream file, its directory and
// the AppleDouble "._" file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/err.h"
#include "ea_internal.h"
#include "shares/err.h"

namespace {

constexpr size_t kNameLimit = 242;
constexpr char kAlphabet[] = "1234567890abcdefghijklmnopqrstuvwxyz-_=+';[]{}~`.!@#$%^&*() ";
static_assert(sizeof(kAlphabet) - 1 == 60);

// A name too long to take "@" and a stream name within the file system's
// limit is cut to 242 bytes; a checksum character keeps cut names apart and
// a short extension is kept so the type stays visible.
std::string ShortName(const std::string& n)
{
    // Names of up to 242 bytes pass unchanged; anything longer comes out exactly 242 bytes, with
    // no "@" or stream name counted.
    if (n.size() <= kNameLimit) {
        return n;
    }
    unsigned sum = 0;
    // The sum starts at byte 241, the one the checksum character replaces, and runs over every
    // byte cut off, so names that differ only past the cut usually end differently.
    for (size_t i = kNameLimit - 1; i < n.size(); i++) {
        sum += static_cast<unsigned char>(n[i]);
    }
    char c = kAlphabet[sum % 60];
    size_t dot = n.rfind('.');
    // Only a dot among the last six bytes counts as an extension: a 300-byte name ending ".txt"
    // becomes 237 bytes, the checksum and ".txt", 242 in all.
    if (dot != std::string::npos && dot >= n.size() - 6) {
        std::string ext = n.substr(dot);
        return n.substr(0, kNameLimit - 1 - ext.size()) + c + ext;
    }
    return n.substr(0, kNameLimit - 1) + c;
}

int TooLong()
{
    errno = ENAMETOOLONG;
    TLIBC_ERR_SET(TENV_ERR_EA_NAME_TOO_LONG);
    return -1;
}

int Copy(const std::string& s, char* szBuf, size_t cbBuf)
{
    // Equal sizes fail too, since the terminating NUL needs a byte.
    if (s.size() >= cbBuf) {
        return TooLong();
    }
    memcpy(szBuf, s.c_str(), s.size() + 1);
    return 0;
}

std::string Prefix(const std::string& dir, const char* szPath)
{
    // A path without "/" puts the companion folder relative to the working directory.
    return strchr(szPath, '/') != nullptr ? dir + "/" + TENV_EA_DIR : std::string(TENV_EA_DIR);
}

}  // namespace

int EAPath(int kind, const char* szPath, const char* szStream, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szStream, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    // A rough bound checked before anything is built; Copy checks the exact result against cbBuf
    // afterwards.
    size_t need = strlen(szPath) + strlen(szStream) + 8;
    if (need > 4096 || need > cbBuf) {
        return TooLong();
    }
    std::string dir, name;
    ea::SplitPath(szPath, &dir, &name);
    std::string base = Prefix(dir, szPath) + "/";
    // Kind 1 keeps the streams of a folder's files side by side, told apart by the shortened name
    // and "@"; any other kind gives each file a folder of its own.
    if (kind == 1) {
        return Copy(base + ShortName(name) + "@" + szStream, szBuf, cbBuf);
    }
    return Copy(base + name + "/" + szStream, szBuf, cbBuf);
}

int EADirPath(int kind, const char* szPath, char* szBuf, size_t cbBuf)
{
    if (szPath == nullptr || szPath[0] == '\0') {
        errno = ENOENT;
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    size_t len = strlen(szPath);
    // Copy still refuses a result that does not fit with its NUL.
    if (len >= 4089 || cbBuf < len + 7) {
        return TooLong();
    }
    std::string dir, name;
    ea::SplitPath(szPath, &dir, &name);
    std::string out = Prefix(dir, szPath);
    if (kind == 0) {
        out += "/" + name;
    }
    return Copy(out, szBuf, cbBuf);
}

int EAAdPath(const char* szPath, char* szBuf, size_t cbBuf)
{
    TLIBC_CHECK_ARG(nullptr != szPath, -1);
    TLIBC_CHECK_ARG(nullptr != szBuf, -1);
    std::string dir, name;
    ea::SplitPath(szPath, &dir, &name);
    // With "._" added, the name stays within 255 bytes.
    if (name.size() >= 254) {
        return TooLong();
    }
    if (strchr(szPath, '/') != nullptr) {
        return Copy(dir + "/._" + name, szBuf, cbBuf);
    }
    return Copy("._" + name, szBuf, cbBuf);
}
