// Whether a path stays inside the folder it names.
#include "qvx/path_guard.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qvx {

namespace {

std::string_view TrimSlashes(std::string_view s)
{
    while (s.size() > 1 && s.back() == '/') {
        s.remove_suffix(1);
    }
    return s;
}

// Calls fn on each non-empty component of s until it returns false.
template <typename Fn>
bool ForEachComponent(std::string_view s, Fn fn)
{
    while (!s.empty()) {
        const size_t slash = s.find('/');
        const std::string_view name = s.substr(0, slash);
        if (!name.empty() && !fn(name)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        s.remove_prefix(slash + 1);
    }
    return true;
}

bool IsDot(std::string_view name) { return name == "." || name == ".."; }

// What follows the first n non-empty components of s: "/a//b/c" less two is
// "c", whatever slashes stood between them.
std::string_view AfterComponents(std::string_view s, size_t n)
{
    ForEachComponent(s, [&s, &n](std::string_view name) {
        if (n == 0) {
            return false;
        }
        --n;
        s = s.substr(static_cast<size_t>(name.data() + name.size() - s.data()));
        return true;
    });
    return s;
}

}  // namespace

bool HasDotComponent(std::string_view path)
{
    return !ForEachComponent(path, [](std::string_view name) { return !IsDot(name); });
}

bool Covers(std::string_view root, std::string_view path)
{
    if (root.empty() || path.empty() || (root[0] == '/') != (path[0] == '/')) {
        return false;
    }
    // Every component of root, in turn, is the path's next one; the empty
    // ones that doubled slashes make do not count on either side.
    std::vector<std::string_view> names;
    ForEachComponent(root, [&names](std::string_view name) {
        names.push_back(name);
        return true;
    });
    size_t i = 0;
    ForEachComponent(path, [&](std::string_view name) {
        if (i < names.size() && names[i] == name) {
            ++i;
            return true;
        }
        return false;
    });
    return i == names.size();
}

bool RealPath(const char* path, std::string* pOut)
{
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    std::string head(TrimSlashes(path));
    std::string tail;
    for (;;) {
        char real[PATH_MAX];
        if (realpath(head.c_str(), real) != nullptr) {
            *pOut = real;
            if (pOut->size() > 1 || tail.empty()) {
                *pOut += tail;
            } else {
                *pOut = tail;  // below "/"
            }
            return true;
        }
        struct stat st;
        // A missing name, or one below a file, is taken as it stands; a
        // link leading nowhere or an unreadable folder leaves it unknown.
        if ((errno != ENOENT && errno != ENOTDIR) || lstat(head.c_str(), &st) == 0) {
            return false;
        }
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string name = head.substr(slash + 1);
        if (IsDot(name)) {
            return false;
        }
        if (!name.empty()) {
            tail.insert(0, "/" + name);
        }
        if (head.size() == 1) {
            return false;
        }
        head.resize(slash == 0 ? 1 : slash);
    }
}

Place PlaceOf(const char* root, const char* path)
{
    std::string r, p;
    if (!RealPath(root, &r) || !RealPath(path, &p)) {
        return Place::kUnknown;
    }
    if (r == p) {
        return Place::kAt;
    }
    return Covers(r, p) ? Place::kBelow : Place::kOutside;
}

Reach ReachBelow(std::string_view root, std::string_view path)
{
    root = TrimSlashes(root);
    const bool relative = root.empty();
    if (relative ? (!path.empty() && path[0] == '/') : !Covers(root, path)) {
        return Reach::kOutside;
    }
    // Covers compares by components, so root's text need not begin path's:
    // the rest is what follows as many components as root has.
    size_t depth = 0;
    ForEachComponent(root, [&depth](std::string_view) { return ++depth, true; });
    const std::string_view rest = AfterComponents(path, depth);
    std::string_view last;
    if (!ForEachComponent(rest,
                          [&](std::string_view name) {
                              last = name;
                              return !IsDot(name);
                          }) ||
        last.empty()) {
        return Reach::kOutside;
    }
    // Each folder on the way is lstat'ed: a link or a file there would take
    // what follows elsewhere.
    std::string at = root == "/" ? "" : std::string(root);
    Reach reach = Reach::kMissing;
    ForEachComponent(rest, [&](std::string_view name) {
        if (!at.empty() || !relative) {
            at += '/';
        }
        at += name;
        struct stat st;
        const bool isLast = name.data() == last.data();
        if (lstat(at.c_str(), &st) != 0) {
            reach = errno == ENOENT || errno == ENOTDIR ? Reach::kMissing : Reach::kOutside;
            return false;
        }
        if (isLast) {
            reach = S_ISLNK(st.st_mode)   ? Reach::kLink
                    : S_ISDIR(st.st_mode) ? Reach::kDir
                    : S_ISREG(st.st_mode) ? Reach::kFile
                                          : Reach::kOther;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            reach = S_ISLNK(st.st_mode) ? Reach::kOutside : Reach::kMissing;
            return false;
        }
        return true;
    });
    return reach;
}

Dir OpenDirNoFollow(const char* name, int atFd)
{
    const int fd = openat(atFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return Dir();
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return Dir(d);
}

Fd OpenFolderNoLinks(const char* path, int flags)
{
    if (path == nullptr || path[0] != '/' || HasDotComponent(path)) {
        errno = EINVAL;
        return Fd();
    }
    Fd at(open("/", flags | O_DIRECTORY | O_CLOEXEC));
    std::string_view rest(path);
    while (at && !rest.empty()) {
        const size_t start = rest.find_first_not_of('/');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const size_t end = rest.find('/');
        const std::string name(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        at.reset(openat(at.get(), name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return at;
}

}  // namespace qvx
