#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "services/eventlog.h"
#include "shares/user.h"

namespace {

char g_userName[256];

// The effective user's name, looked up once per user: the lookup opens the
// account cache, too dear for every record.
const std::string& EffectiveUserName()
{
    static uid_t s_uid = static_cast<uid_t>(-1);
    static std::string s_name;
    static bool s_known = false;
    uid_t uid = geteuid();
    if (!s_known || uid != s_uid) {
        TENV_USER* user = nullptr;
        s_name = TENVUserGetByUid(uid, &user) == 0 && user != nullptr && user->szName != nullptr ? user->szName : "";
        TENVUserFree(user);
        s_uid = uid;
        s_known = true;
    }
    return s_name;
}

}  // namespace

const char* LOGIUserNameGet(void)
{
    const char* name = getenv("USERNAME");
    if (name == nullptr) {
        name = EffectiveUserName().c_str();
    }
    snprintf(g_userName, sizeof(g_userName), "%s", strcmp(name, "root") == 0 ? "SYSTEM" : name);
    return g_userName;
}
