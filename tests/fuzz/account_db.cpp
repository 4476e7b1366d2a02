// The user and group caches built from damaged or planted account files
// ("/etc/passwd", "/etc/shadow", "/etc/group", "/etc/group_desc", the
// appliance's own account files and the domain and LDAP name lists). Every
// name a source line gives (the first line of a key keeping it: a later name
// that upper-cases alike is another account, left out) is found again under
// its upper-cased key with its own spelling; a user the cache hands out is
// the one its line says. A name whose key spells one of the cache's own
// records ("#CURRENT_UID", "#CURRENT_GID", "#TENV@...", "#QVX@...") is no
// account: stored, it would take that record's place.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "fuzz_input.h"
#include "shares/user.h"
#include "shares/win.h"

namespace {

// The key sizes of the name tables.
constexpr int kUserKey = 493;
constexpr int kUserListKey = 984;
constexpr int kGroupKey = 129;
constexpr int kGroupListKey = 256;

struct Named {
    std::string name;
    std::string id;  // the third field of an account line, "" for a list name
};

// The key a name is stored under; false for a name the build skips.
bool Upper(const std::string& name, int cbKey, std::string* key)
{
    std::string buf(static_cast<size_t>(cbKey), '\0');
    const int len = TLIBCUnicodeUTF8StrUpper(name.c_str(), buf.data(), cbKey);
    if (len < 0 || len >= cbKey) {
        return false;
    }
    const std::string_view upper(buf.c_str());
    if (upper == "#CURRENT_UID" || upper == "#CURRENT_GID" || upper.starts_with("#TENV@") ||
        upper.starts_with("#QVX@")) {
        return false;
    }
    *key = upper;
    return true;
}

// Account lines: the name and the third field of each line that has four
// fields and does not start with '#'. A group line that ends after its gid
// (three fields) is a group without members, as the system's reader takes it.
void AccountLines(std::string_view text, int cbKey, bool groups, std::map<std::string, Named>* out)
{
    qvxfuzz::ForEachLine(text, [&](std::string_view view) {
        std::string line(view);
        if (groups && std::count(line.begin(), line.end(), ':') == 2) {
            line += ':';
        }
        const size_t c1 = line.find(':');
        const size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
        const size_t c3 = c2 == std::string::npos ? c2 : line.find(':', c2 + 1);
        std::string key;
        if (line.empty() || line[0] == '#' || c3 == std::string::npos || !Upper(line.substr(0, c1), cbKey, &key)) {
            return;
        }
        out->emplace(key, Named{line.substr(0, c1), line.substr(c2 + 1, c3 - c2 - 1)});
    });
}

// Name lists: the text before each line's last ':'.
void ListLines(std::string_view text, int cbKey, std::map<std::string, Named>* out)
{
    qvxfuzz::ForEachLine(text, [&](std::string_view view) {
        const std::string line(view);
        const size_t last = line.rfind(':');
        std::string key;
        if (last == std::string::npos || !Upper(line.substr(0, last), cbKey, &key)) {
            return;
        }
        out->emplace(key, Named{line.substr(0, last), ""});
    });
}

void CheckUsers(const std::map<std::string, Named>& want)
{
    TENV_USER_DB* db = TENVUserDBOpen();
    if (db == nullptr) {
        qvxfuzz::Fail("the user cache built does not open");
    }
    TENV_USER* user = nullptr;
    for (const auto& [key, named] : want) {
        qvxfuzz::Room stored(named.name.size() + 1);
        if (TENVUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), stored.data(), stored.size()) != 1) {
            // A name holding ':' is cut there: its record is not its own.
            if (named.name.find(':') == std::string::npos) {
                qvxfuzz::Fail("a user of the sources is not in the cache");
            }
            continue;
        }
        qvxfuzz::RequireTerminated(stored, "a stored user name without its NUL");
        if (named.name.find(':') == std::string::npos && stored.Text() != named.name) {
            qvxfuzz::Fail("a user's name is not stored as its line spells it");
        }
        if (TENVUserDBGet(db, key.c_str(), &user) != 0) {
            continue;
        }
        if (named.name != user->szName || (!named.id.empty() && strtoul(named.id.c_str(), nullptr, 10) != user->uid)) {
            qvxfuzz::Fail("the cache hands out another user than its line says");
        }
    }
    TENVUserFree(user);
    TENVUserDBClose(db);
}

void CheckGroups(const std::map<std::string, Named>& want)
{
    TENV_GROUP_DB* db = TENVGroupDBOpen();
    if (db == nullptr) {
        qvxfuzz::Fail("the group cache built does not open");
    }
    for (const auto& [key, named] : want) {
        if (named.name.find(':') != std::string::npos) {
            continue;
        }
        qvxfuzz::Room stored(named.name.size() + 1);
        if (TENVGroupDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), stored.data(), stored.size()) != 1) {
            qvxfuzz::Fail("a group of the sources is not in the cache");
        }
        if (stored.Text() != named.name) {
            qvxfuzz::Fail("a group's name is not stored as its line spells it");
        }
    }
    TENVGroupDBClose(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const int flags = in.Byte();
    const bool domain = (flags & 1) != 0;
    const bool ldap = (flags & 2) != 0;
    qvxfuzz::WriteFile("/etc/tenvinfo.conf",
                       std::string("runsamba=\"yes\"\nldapbinded=\"") + (ldap ? "yes" : "no") + "\"\n");
    qvxfuzz::WriteFile(TENV_SMB_CONF, domain ? "[global]\n\tsecurity=ads\n\trealm=EXAMPLE.COM\n" : "");
    const std::string passwd = in.Text(4096);
    const std::string group = in.Text(4096);
    const std::string domainUsers = in.Text(1024);
    const std::string ldapUsers = in.Text(1024);
    const std::string domainGroups = in.Text(1024);
    const std::string ldapGroups = in.Text(1024);
    qvxfuzz::WriteFile("/etc/passwd", passwd);
    qvxfuzz::WriteFile("/etc/group", group);
    qvxfuzz::WriteFile(TENV_DOMAIN_USER_LIST, domainUsers);
    qvxfuzz::WriteFile(TENV_LDAP_USER_LIST, ldapUsers);
    qvxfuzz::WriteFile(TENV_DOMAIN_GROUP_LIST, domainGroups);
    qvxfuzz::WriteFile(TENV_LDAP_GROUP_LIST, ldapGroups);
    qvxfuzz::WriteFile("/etc/shadow", in.Text(2048));
    qvxfuzz::WriteFile("/etc/group_desc", in.Text(1024));
    qvxfuzz::WriteFile("/etc/tenvuser.conf", in.Text(1024));
    qvxfuzz::WriteFile("/usr/tenv/etc/private/smbpasswd", in.Text(1024));
    qvxfuzz::WriteFile("/etc/tenvappprivilege.conf", in.Rest());

    // The names a cache holds, in the order its build stores them.
    auto names = [&](const std::string& accounts, int cbKey, bool groups, const std::string& domainList,
                     const std::string& ldapList, int cbListKey) {
        std::map<std::string, Named> out;
        AccountLines(accounts, cbKey, groups, &out);
        if (domain) {
            ListLines(domainList, cbListKey, &out);
        }
        if (ldap) {
            ListLines(ldapList, cbListKey, &out);
        }
        return out;
    };
    if (TENVUserDBRebuild() == 0) {
        CheckUsers(names(passwd, kUserKey, false, domainUsers, ldapUsers, kUserListKey));
    }
    if (TENVGroupDBRebuild() == 0) {
        CheckGroups(names(group, kGroupKey, true, domainGroups, ldapGroups, kGroupListKey));
    }
    return 0;
}
