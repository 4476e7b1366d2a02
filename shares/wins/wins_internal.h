// What the domain readers share: a value handed to the caller whole and
// terminated, or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qvx/line_value.h"
#include "qvx/run.h"
#include "shares/user.h"
#include "shares/win.h"

namespace qvx::shares {

// Copies value and its end into szBuf; -1 with 0x1100 (logged with what)
// when it does not fit, leaving szBuf empty.
int CopyValue(std::string_view value, char* szBuf, int cbBuf, const char* what);

// TLIBCFileGetKeyValue with 0x1100 in place of 0x0100 for a value that does
// not fit; its result otherwise.
int GetKeyValue(const char* szFile, const char* szKey, char* szBuf, int cbBuf);

// The domain tools' programs.
inline constexpr const char* kNetTool = "/usr/tenv/bin/net";
inline constexpr const char* kWbinfoTool = "/usr/tenv/bin/wbinfo";

// Runs a domain tool from its argument vector, its standard error discarded:
// standard output to outFile (created or emptied, never through a link;
// NULL: discarded), and input (a password with its line feed) on standard
// input when given, so that no secret is ever an argument.
// allOutput: standard error to outFile as well.
RunResult RunTool(const std::vector<std::string>& argv, const char* outFile, const char* input = nullptr,
                  bool allOutput = false);

// The join's files and tools.
inline constexpr const char* kAdsInfoFile = "/usr/tenv/etc/private/adsinfo";
inline constexpr const char* kLastJoinInfoFile = "/usr/tenv/etc/private/last_join_info";
inline constexpr const char* kSmbAdsFile = "/usr/tenv/etc/smb.ads";
inline constexpr const char* kKrb5Conf = "/etc/krb5.conf";

// The domain list of a kind (0 users, 1 groups), its listing subcommand,
// and the temporary file this process writes it to ("%s.tmp.%u").
const char* DomainListPath(int kind);
inline const char* DomainListWord(int kind) { return kind == 0 ? "user" : "group"; }
std::string DomainListTemp(int kind);

// Runs a tool from its argument vector and keeps the first line of its
// output (at most 1023 bytes) in *line; *got says whether there was one.
RunResult RunFirstLine(const std::vector<std::string>& argv, std::string* line, bool* got);

// Whether a value may stand as a tool's operand (a word of its command line
// that is no option's value). The join runs the domain tools as root with
// values from the web form, from files and from the tools' own answers: one
// that begins with '-' would be read as an option ("-s" or "--configfile"
// loads, "-l" logs, "-c" makes a credential cache, where the value says).
// An empty value passes: it means "find it" or "none", and a tool that
// takes its operands by position gets it as one.
inline bool ToolOperandOk(std::string_view value) { return value.empty() || value.front() != '-'; }

// Whether a name may become the share configuration's "workgroup" (the
// domain's NetBIOS name): none of the characters Windows refuses in one (a
// ',' would add names to "admin users", which is spelled from it), no
// control character (a line end would add lines of its own), and an
// operand the tools can take (it is also the controller lookups' and the
// controller test's).
inline bool WorkgroupNameOk(std::string_view name)
{
    return name.find_first_of(";=\"><*+:\\|?,[]/") == std::string_view::npos && !HasControl(name) &&
           ToolOperandOk(name);
}

// The items of a comma list of controllers that may be named to a tool:
// empty items, those holding "*" (any controller) and those that are no
// operand dropped, each cut at its first ':' (the port).
std::vector<std::string> ServerItems(std::string_view list);

// The files a join backs up to "<file>.bak" before it changes anything:
// restore says whether a failed join puts it back (the group-member list is
// only kept).
struct JoinBackup {
    const char* file;
    const char* bak;
    bool restore;
};
inline constexpr JoinBackup kJoinBackups[] = {
    {TENV_SMB_CONF, TENV_SMB_CONF ".bak", true},
    {TENV_WIN_WORKGROUP_FILE, TENV_WIN_WORKGROUP_FILE ".bak", true},
    {TENV_DOMAIN_USER_LIST, TENV_DOMAIN_USER_LIST ".bak", true},
    {TENV_DOMAIN_GROUP_LIST, TENV_DOMAIN_GROUP_LIST ".bak", true},
    {TENV_DOMAIN_GROUP_MEMBER_LIST, TENV_DOMAIN_GROUP_MEMBER_LIST ".bak", false},
};

}  // namespace qvx::shares
