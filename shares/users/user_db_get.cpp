/*
 * Reads one user from the cache tables by its upper-cased name key and builds a TENV_USER from it.
 * The name table gives a passwd-style line. For local names, the shadow table adds the password
 * and day fields, and the optional misc table adds a number and trailing text. Each value is read
 * as a NUL-bounded string, split on colons and parsed strictly, so a wrong field count or a bad
 * number sets a bad-format code. TENVUserDBCheckExists answers from the name table alone and can
 * copy out the stored name.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/err.h"
#include "core/str.h"
#include "users_internal.h"

namespace {

// Empty fields are kept: "a::b" gives {"a","","b"}, and a trailing colon adds an empty last field.
std::vector<std::string> Split(std::string_view text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        out.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) {
            return out;
        }
        start = colon + 1;
    }
}

bool ParseUnsigned(const std::string& s, unsigned* out)
{
    // A leading sign or space is refused here because strtoul would otherwise accept it.
    if (s.empty() || s[0] < '0' || s[0] > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long v = strtoul(s.c_str(), &end, 10);
    // The bound keeps a 64-bit unsigned long within what fits in unsigned.
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFUL) {
        return false;
    }
    *out = static_cast<unsigned>(v);
    return true;
}

// A shadow number; empty reads as -1.
bool ParseDays(const std::string& s, long* out)
{
    if (s.empty()) {
        *out = -1;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    *out = strtol(s.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

// The value of key in table as a string; false when absent or unreadable
// (the code is set).
bool Read(TLIBBDB* table, const char* key, std::string* out)
{
    void* data = nullptr;
    size_t cb = 0;
    // The key is looked up with its NUL counted, as the builds store it.
    if (TLIBCBdbGet(table, key, static_cast<int>(strlen(key) + 1), &data, &cb) != 0) {
        TLIBCBdbFree(data);
        return false;
    }
    out->assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), cb));
    TLIBCBdbFree(data);
    return true;
}

int Malformed(int code) { return TLIBC_ERR_SET(code), -1; }

}  // namespace

int TENVUserDBGet(TENV_USER_DB* pDb, const char* szUpperName, TENV_USER** ppUser)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szUpperName, -1);
    TLIBC_CHECK_ARG(NULL != ppUser, -1);
    std::string line;
    if (!Read(pDb->pName, szUpperName, &line)) {
        if (TLIBCErrGet() == TLIBC_ERR_NOT_FOUND) {
            TLIBC_ERR_SET(TENV_ERR_NO_USER);
        }
        return -1;
    }
    const auto pw = Split(line);
    // Seven fields is the passwd layout: name, password, uid, gid, gecos, home, shell.
    if (pw.size() != 7) {
        return Malformed(TLIBC_ERR_BAD_FORMAT);
    }
    if (pw[0].empty()) {
        return Malformed(TENV_ERR_EMPTY_NAME);
    }
    unsigned uid = 0;
    unsigned gid = 0;
    if (!ParseUnsigned(pw[2], &uid) || !ParseUnsigned(pw[3], &gid)) {
        return Malformed(TLIBC_ERR_BAD_FORMAT);
    }
    std::string gecos(pw[4].size() + 1, '\0');
    if (TLIBCStrDecodeColon(pw[4].c_str(), gecos.data(), static_cast<unsigned>(gecos.size())) < 0) {
        return -1;
    }

    // Names that are not local get no shadow lookup, so they have no password and an expire of -1.
    if (TENVUserNameTypeGet(pw[0].c_str()) != TENV_USER_LOCAL) {
        return TENVUserAlloc(ppUser, pw[0].c_str(), nullptr, uid, gid, gecos.c_str(), pw[5].c_str(), pw[6].c_str(), -1,
                             0, nullptr);
    }

    std::string shadowLine;
    if (!Read(pDb->pShadow, szUpperName, &shadowLine)) {
        return -1;
    }
    const auto sp = Split(shadowLine);
    if (sp.size() != 9) {
        return Malformed(TLIBC_ERR_BAD_FORMAT);
    }
    if (sp[0].empty()) {
        return Malformed(TENV_ERR_EMPTY_NAME);
    }
    // days[i] holds field i+3, so days[1] is the minimum, days[2] the maximum and days[5] the
    // expire field.
    long days[7] = {};  // fields 3 to 9
    for (int i = 0; i < 7; i++) {
        if (!ParseDays(sp[2 + i], &days[i])) {
            return Malformed(TLIBC_ERR_BAD_FORMAT);
        }
    }
    const long minDays = days[1];
    const long maxDays = days[2];
    const int expire = static_cast<int>(days[5]);

    int miscValue = 0;
    std::string misc;
    bool hasMisc = false;
    std::string miscLine;
    // A misc line "BOB:3:abc" gives miscValue 3 and misc "abc". Without a second colon, only the
    // number is taken.
    if (Read(pDb->pMisc, szUpperName, &miscLine)) {
        const size_t first = miscLine.find(':');
        if (first == std::string::npos) {
            return Malformed(TLIBC_ERR_BAD_FORMAT);
        }
        miscValue = atoi(miscLine.c_str() + first + 1);
        const size_t second = miscLine.find(':', first + 1);
        if (second != std::string::npos) {
            misc = miscLine.substr(second + 1);
            hasMisc = true;
        }
    } else if (TLIBCErrGet() != TLIBC_ERR_NOT_FOUND) {
        return -1;
    }
    if (TENVUserAlloc(ppUser, pw[0].c_str(), sp[1].c_str(), uid, gid, gecos.c_str(), pw[5].c_str(), pw[6].c_str(),
                      expire, minDays >= maxDays ? 1 : 0, hasMisc ? misc.c_str() : nullptr) != 0) {
        return -1;
    }
    (*ppUser)->miscValue = miscValue;
    return 0;
}

// Returns 1 when the key exists and 0 otherwise. With cbOut 0 it only tests existence; a stored
// name that does not fit in cbOut gives 0.
int TENVUserDBCheckExists(TENV_USER_DB* pDb, const char* szUpperName, int cbName, char* szOut, int cbOut)
{
    TLIBC_CHECK_ARG(nullptr != pDb && nullptr != szUpperName && cbName >= 0, 0);
    TLIBC_CHECK_ARG(nullptr != szOut || 0 == cbOut, 0);
    void* data = nullptr;
    size_t cb = 0;
    // cbName+1 counts the NUL, so szUpperName must end at cbName.
    if (TLIBCBdbGet(pDb->pName, szUpperName, cbName + 1, &data, &cb) != 0) {
        TLIBCBdbFree(data);
        return 0;
    }
    const std::string_view value(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), cb));
    const std::string_view name = value.substr(0, value.find(':'));
    int found = 1;
    if (cbOut > 0) {
        if (name.size() >= static_cast<size_t>(cbOut)) {
            found = 0;
        } else {
            memcpy(szOut, name.data(), name.size());
            szOut[name.size()] = '\0';
        }
    }
    TLIBCBdbFree(data);
    return found;
}
