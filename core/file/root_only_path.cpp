/*
 * Decides whether an absolute path resolves only through folders that root alone can change, and
 * ends at a folder of that kind or at a regular file of root's alone. Links met on the way are
 * held to the same rules. Names are taken one at a time from a queue and each is looked at with
 * lstat by the full path rebuilt from the folders passed. A link's target names go to the front of
 * the queue, and ".." drops the last folder. Every refusal is logged and gives false.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "core/err.h"
#include "qvx/open_regular.h"

namespace qvx {

namespace {

// Links followed at most, as the kernel's own lookup does.
constexpr int kMaxLinks = 40;

bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder whose entries root alone can add, remove or replace; a sticky one
// others may write still keeps root's own entries root's.
bool FolderTrusted(const struct stat& st)
{
    // Root must own it, and a group- or world-writable one needs the sticky bit, which lets others
    // add entries but not touch root's.
    return st.st_uid == 0 && (!OthersMayWrite(st) || (st.st_mode & S_ISVTX) != 0);
}

// Splits path at every slash into the front of the queue, keeping empty names: "a//b/" gives "a",
// "", "b", "", and the empty ones are skipped later.
void PushFront(std::deque<std::string>* todo, const std::string& path)
{
    std::vector<std::string> names;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    todo->insert(todo->begin(), names.begin(), names.end());
}

bool Refuse(const char* path, const std::string& at, const char* why)
{
    TLIBC_LOG_ERR("%s: %s %s, not trusted", path, at.c_str(), why);
    return false;
}

}  // namespace

bool RootOnlyPath(const char* path)
{
    // A relative path is refused because it would be resolved from a working folder that is never
    // checked.
    if (path == nullptr || path[0] != '/') {
        TLIBC_LOG_ERR("%s is no absolute path, not trusted", path != nullptr ? path : "(null)");
        return false;
    }
    struct stat st {};
    if (lstat("/", &st) != 0 || !FolderTrusted(st)) {
        return Refuse(path, "/", "is not root's alone");
    }
    // The folders resolved so far from "/", and whether each lets others in.
    std::vector<std::string> folders;
    // shared always has one entry more than folders, the first for "/", so its back tells about
    // the folder the next name lies in.
    std::vector<bool> shared{OthersMayWrite(st)};
    std::deque<std::string> todo;
    PushFront(&todo, path);
    int links = 0;
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        // At "/" a ".." stays at "/", as the kernel resolves it.
        if (name == "..") {
            if (!folders.empty()) {
                folders.pop_back();
                shared.pop_back();
            }
            continue;
        }
        // Rebuilt from resolved folders each step, so lstat never passes through a link: "/a/l/b"
        // with l leading to "x" is looked at as "/a/x/b".
        std::string at;
        for (const std::string& f : folders) {
            at += "/" + f;
        }
        at += "/" + name;
        if (lstat(at.c_str(), &st) != 0) {
            return Refuse(path, at, "cannot be looked at");
        }
        const bool last = todo.empty();
        // In a sticky folder open to others only root's entries stay root's.
        if (shared.back() && st.st_uid != 0) {
            return Refuse(path, at, "belongs to another user in a folder open to others");
        }
        if (S_ISLNK(st.st_mode)) {
            std::string target(PATH_MAX, '\0');
            const ssize_t n = readlink(at.c_str(), target.data(), target.size());
            // Each link followed counts toward kMaxLinks, so a loop of links ends in a refusal. A
            // target that fills the whole buffer may be cut short and is refused.
            if (n <= 0 || static_cast<size_t>(n) >= target.size() || ++links > kMaxLinks) {
                return Refuse(path, at, "is a link that cannot be followed");
            }
            target.resize(static_cast<size_t>(n));
            // An absolute target starts over at "/" and keeps only the root entry of shared; a
            // relative one goes on from the folder holding the link.
            if (target[0] == '/') {
                folders.clear();
                shared.resize(1);
            }
            PushFront(&todo, target);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!FolderTrusted(st)) {
                return Refuse(path, at, "is a folder others may write");
            }
            folders.push_back(name);
            shared.push_back(OthersMayWrite(st));
            continue;
        }
        // A file or device met before the last name cannot hold the rest of the path.
        if (!last) {
            return Refuse(path, at, "is no folder");
        }
        if (!S_ISREG(st.st_mode) || !Trusted(st, Trust::kRootOnly)) {
            return Refuse(path, at, "is no regular file of root's alone");
        }
        return true;
    }
    // Reached when the last name was a folder, ".", ".." or empty, as in "/etc/": the path ends at
    // a folder that passed FolderTrusted.
    return true;  // a folder, root's alone
}

}  // namespace qvx
