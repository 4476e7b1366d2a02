#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "core/err.h"
#include "core/str.h"
#include "core/szhash.h"
#include "core/unicode.h"
#include "qvx/name_case.h"
#include "qvx/raii.h"
#include "users_internal.h"

namespace {

constexpr int kNameBytes = 493;

bool IsDomainName(const char* s) { return strchr(s, '\\') != nullptr; }

}  // namespace

int TENVUserGetValidUserList2(const char* szList, char** pszOut, int* pcbOut, TENV_GROUP_DB* pGroupDb,
                              TENV_USER_DB* pUserDb)
{
    TLIBC_CHECK_ARG(nullptr != szList && nullptr != pszOut && nullptr != pcbOut && nullptr != pUserDb, -1);
    qvx::SzList items(512);
    if (TLIBCStrSep(szList, ",", items.addr()) < 0) {
        return -1;
    }
    const int n = items.get()->nItem;
    std::vector<const char*> names(static_cast<size_t>(n) + 1, nullptr);
    for (int i = 0; i < n; i++) {
        names[static_cast<size_t>(i)] = TLIBCSzListGet(items.get(), i);
    }
    return USERIGetValidUserList(names.data(), pszOut, pcbOut, pGroupDb, pUserDb);
}

int USERIGetValidUserList(const char* const* ppNames, char** pszOut, int* pcbOut, TENV_GROUP_DB* pGroupDb,
                          TENV_USER_DB* pUserDb)
{
    TLIBC_CHECK_ARG(nullptr != ppNames && nullptr != pszOut && nullptr != pcbOut && nullptr != pUserDb, -1);
    // Whether the domain lists can be trusted is read once for the whole list.
    const bool groupListStale = pGroupDb != nullptr && TENVWinBdbIsNeedToRebuild(pGroupDb->pName) == 1;
    const bool userListStale = TENVWinBdbIsNeedToRebuild(pUserDb->pName) == 1;
    // Asked only when a domain name comes up: it reads smb.conf, and a
    // share cache build cleans three lists per share.
    int domainOn = -1;

    qvx::SzHash seen(1024);
    std::string out;
    char upper[kNameBytes];
    char stored[kNameBytes];
    for (const char* const* p = ppNames; *p != nullptr; p++) {
        const char* item = *p;
        if (strcasecmp(item, "nobody") == 0) {
            continue;
        }
        const bool domain = IsDomainName(item);
        if (domain && domainOn < 0) {
            domainOn = qvx::shares::DomainSecurityOn() ? 1 : 0;
        }
        if (domain && domainOn == 0) {
            continue;
        }
        const int len = TLIBCUnicodeUTF8StrUpper(item, upper, sizeof(upper));
        if (len < 0 || len >= static_cast<int>(sizeof(upper))) {
            TLIBC_LOG_ERR("TLIBCUnicodeUTF8StrUpper failed, str=%s", item);
            return TLIBC_ERR_SET(TLIBC_ERR_BUF_TOO_SMALL), -1;
        }
        if (TLIBCSzHashGetValue(seen.get(), upper) != nullptr) {
            continue;
        }
        // A stored name is kept only for an item that names that account:
        // another name that merely upper-cases alike ("admın" for "admin")
        // is an account the caches do not hold, and is dropped without
        // taking the place of the one that comes later.
        std::string kept;
        if (item[0] == '@') {
            if (pGroupDb == nullptr) {
                TLIBC_LOG_ERR("group item [%s] without a group database", item);
                return TLIBC_ERR_SET(TLIBC_ERR_BAD_FORMAT), -1;
            }
            if (domain && groupListStale) {
                kept = item;
            } else if (TENVGroupDBCheckExists(pGroupDb, upper + 1, len - 1, stored, sizeof(stored)) == 1 &&
                       qvx::SameNameAnyCase(item + 1, stored)) {
                kept = std::string("@") + stored;
            }
        } else if (domain && userListStale) {
            kept = item;
        } else if (TENVUserDBCheckExists(pUserDb, upper, len, stored, sizeof(stored)) == 1 &&
                   qvx::SameNameAnyCase(item, stored)) {
            kept = stored;
        }
        if (kept.empty()) {
            continue;
        }
        if (TLIBCSzHashSetValue(seen.addr(), upper, "") < 0) {
            return -1;
        }
        if (!out.empty()) {
            out += ',';
        }
        out += kept;
    }
    void* buf = *pszOut;
    size_t cb = buf != nullptr ? static_cast<size_t>(*pcbOut) : 0;
    if (TLIBCCheckAndRealloc(&buf, &cb, out.size() + 1) != 0) {
        *pszOut = nullptr;
        *pcbOut = 0;
        return -1;
    }
    memcpy(buf, out.c_str(), out.size() + 1);
    *pszOut = static_cast<char*>(buf);
    *pcbOut = static_cast<int>(cb);
    return 0;
}
