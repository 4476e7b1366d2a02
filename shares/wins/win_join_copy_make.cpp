#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>

#include "core/err.h"
#include "core/unicode.h"
#include "shares/win.h"
#include "wins_internal.h"

namespace qvx::shares {

// Upper-cases text into its field; a text that cannot be upper-cased is
// kept as given (cut to the field), only logged.
static void UpperOrKeep(const char* text, char* field, int cbField)
{
    if (TLIBCUnicodeUTF8StrUpper(text, field, cbField) < 0) {
        syslog(LOG_ERR, "%s(%d) TLIBCUnicodeUTF8StrUpper error:%x\n", __func__, __LINE__, TLIBCErrGet());
        snprintf(field, static_cast<size_t>(cbField), "%s", text);
    }
}

// Whether every value of the copy that the join's tools take as an operand
// (or with the controller items, each item) can be one.
static bool OperandsOk(const TENV_WIN_JOIN& w)
{
    std::string_view items(w.szDCName);
    bool ok = ToolOperandOk(w.szDomain) && ToolOperandOk(w.szUser != nullptr ? w.szUser : "") &&
              ToolOperandOk(w.szRealm) && ToolOperandOk(w.szWorkgroup);
    while (ok && !items.empty()) {
        const size_t comma = items.find(',');
        ok = ToolOperandOk(items.substr(0, comma));
        items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
    }
    return ok;
}

int WinJoinCopyMake(const TENV_WIN_JOIN* pReq, WinJoinCopy* pCopy)
{
    TLIBC_CHECK_ARG(pReq != nullptr && pCopy != nullptr, -1);
    TLIBC_CHECK_ARG(pReq->szDomain != nullptr, -1);
    memset(pCopy, 0, sizeof(*pCopy));
    TENV_WIN_JOIN& w = pCopy->join;
    if (TLIBCUnicodeUTF8StrUpper(pReq->szDomain, pCopy->szDomain, sizeof(pCopy->szDomain)) < 0) {
        syslog(LOG_ERR, "%s(%d) TLIBCUnicodeUTF8StrUpper error:%x\n", __func__, __LINE__, TLIBCErrGet());
        return -1;
    }
    w.bJoin = pReq->bJoin;
    w.bNoServiceRestart = pReq->bNoServiceRestart;
    w.szDomain = pCopy->szDomain;
    w.szUser = pReq->szUser;
    w.szPassword = pReq->szPassword;
    // The request's fixed fields need not be terminated: read no further
    // than each one's size.
    memcpy(w.szDCName, pReq->szDCName, strnlen(pReq->szDCName, sizeof(w.szDCName) - 1));
    std::string realm(pReq->szRealm, strnlen(pReq->szRealm, sizeof(pReq->szRealm)));
    if (!realm.empty()) {
        UpperOrKeep(realm.c_str(), w.szRealm, sizeof(w.szRealm));
    }
    std::string workgroup(pReq->szWorkgroup, strnlen(pReq->szWorkgroup, sizeof(pReq->szWorkgroup)));
    if (!workgroup.empty()) {
        UpperOrKeep(workgroup.c_str(), w.szWorkgroup, sizeof(w.szWorkgroup));
    }
    if (!OperandsOk(w)) {
        syslog(LOG_ERR, "%s(%d) bad parameters: a value begins with '-'", __func__, __LINE__);
        TLIBC_ERR_SET(TLIBC_ERR_BAD_PARAM);
        return -1;
    }
    return 0;
}

}  // namespace qvx::shares
