// A forked child of a test that goes on as another user of the appliance
// (uid 1000 and up), to act as a local user would: plant, rename, lock.
#pragma once

#include <grp.h>
#include <unistd.h>

namespace qvxtest {

// In a forked child only: drops root's groups and becomes uid, its group of
// the same number, for good; false when it could not.
inline bool BecomeUser(uid_t uid = 1000) { return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0; }

}  // namespace qvxtest
