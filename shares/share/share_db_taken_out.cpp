#include <string>
#include <utility>
#include <vector>

#include "share_internal.h"

namespace qvx::shares {

namespace {

// By handle; a process holds few handles and takes few keys out of each.
std::vector<std::pair<const TENV_SHARE_DB*, std::string>>& Taken()
{
    static std::vector<std::pair<const TENV_SHARE_DB*, std::string>> taken;
    return taken;
}

}  // namespace

void NoteKeyTakenOut(const TENV_SHARE_DB* db, const char* key)
{
    if (!KeyTakenOut(db, key)) {
        Taken().emplace_back(db, key);
    }
}

bool KeyTakenOut(const TENV_SHARE_DB* db, const char* key)
{
    for (const auto& [holder, taken] : Taken()) {
        if (holder == db && taken == key) {
            return true;
        }
    }
    return false;
}

void ForgetKeysTakenOut(const TENV_SHARE_DB* db)
{
    std::erase_if(Taken(), [db](const auto& entry) { return entry.first == db; });
}

}  // namespace qvx::shares
