#include "qvx/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conf/conf_internal.h"
#include "core/err.h"
#include "qvx/held_file.h"
#include "qvx/io.h"
#include "qvx/raii.h"

namespace qvx {

namespace {

class WriterSink final : public FileSink {
public:
    explicit WriterSink(conf::Writer& out) : out_(out) {}
    void Write(std::string_view bytes) override { out_.Write(bytes); }

private:
    conf::Writer& out_;
};

// Whether path is a regular file of exactly these bytes; anything else
// (missing, unreadable, a link, another kind of file) is no, and is replaced.
bool Holds(const char* path, std::string_view content)
{
    Fd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != content.size()) {
        return false;
    }
    std::string bytes(content.size() + 1, '\0');
    return ReadFull(fd.get(), bytes.data(), bytes.size()) == content.size() &&
           std::string_view(bytes.data(), content.size()) == content;
}

}  // namespace

int ReplaceFile(const char* path, const std::function<bool(FileSink&)>& produce)
{
    TLIBC_CHECK_ARG(path != nullptr && produce, -1);
    conf::Rewrite rw;
    if (rw.Open(path) != 0 && !rw.Absent()) {
        return -1;
    }
    if (rw.Begin() != 0) {
        return -1;
    }
    WriterSink sink(rw.out());
    if (!produce(sink)) {
        rw.Discard();
        return -1;
    }
    return rw.Commit(TLIBC_ERR_READ);
}

int ReplaceFile(const char* path, std::string_view content)
{
    // A file that holds the content already costs one read: callers write
    // the same few bytes again at every boot, and a copy, two syncs and a
    // rename would change nothing but the file's times.
    if (path != nullptr && Holds(path, content)) {
        return 0;
    }
    return ReplaceFile(path, [content](FileSink& out) {
        out.Write(content);
        return true;
    });
}

int ReplaceFileFrom(const char* path, const char* source)
{
    TLIBC_CHECK_ARG(source != nullptr, -1);
    File in(fopen(source, "re"));
    if (!in) {
        TLIBC_ERR_SET(TLIBC_ERR_OPEN);
        return -1;
    }
    return ReplaceFile(path, [&in](FileSink& out) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), in.get())) > 0) {
            out.Write({buf, n});
        }
        return ferror(in.get()) == 0 ? true : (TLIBC_ERR_SET(TLIBC_ERR_READ), false);
    });
}

}  // namespace qvx

namespace qvx {

namespace {

// The old file of one member of the set, kept under "<name>.was.<pid>" in its
// folder while the set is renamed in (a work of held_file.h's kind, guarded
// by "<name>.was.<pid>.lock"), so that a failed rename of a later member can
// put it back.
class Kept {
public:
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() { Drop(); }

    // Links the file at path (in the folder held at dir) to its kept name.
    // false (logged, 0x0B00) when it cannot.
    bool Make(int dir, const std::string& name)
    {
        dir_ = dir;
        name_ = name;
        const std::string stem = name + ".was";
        RemoveUnheldWork(
            dir, stem, {}, [dir](const std::string& work) { unlinkat(dir, work.c_str(), 0); },
            "an old file kept by a change that did not finish");
        link_ = stem + "." + std::to_string(getpid());
        guard_ = HoldGuard(dir, (link_ + ".lock").c_str());
        if (!guard_) {
            TLIBC_LOG_ERR("guard of %s cannot be made, errno=%d/%m", link_.c_str(), errno);
            link_.clear();
            return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
        }
        unlinkat(dir, link_.c_str(), 0);
        if (linkat(dir, name.c_str(), dir, link_.c_str(), 0) != 0) {
            TLIBC_LOG_ERR("link of %s to %s failed, errno=%d/%m", name.c_str(), link_.c_str(), errno);
            Drop();
            return TLIBC_ERR_SET(TLIBC_ERR_WRITE), false;
        }
        return true;
    }
    // Renames the kept file back over its name: false when it cannot.
    bool PutBack()
    {
        if (renameat(dir_, link_.c_str(), dir_, name_.c_str()) != 0) {
            return false;
        }
        unlinkat(dir_, (link_ + ".lock").c_str(), 0);
        link_.clear();
        guard_.reset();
        return true;
    }
    // The kept link and its guard go.
    void Drop()
    {
        if (link_.empty()) {
            return;
        }
        unlinkat(dir_, link_.c_str(), 0);
        unlinkat(dir_, (link_ + ".lock").c_str(), 0);
        link_.clear();
        guard_.reset();
    }

private:
    int dir_ = -1;
    std::string name_;
    std::string link_;
    Fd guard_;
};

// One member being replaced: its folder held, its copy, and the old file kept.
struct Member {
    const char* path;
    Fd dir;
    std::string name;
    conf::Rewrite rw;
    Kept kept;
};

}  // namespace

int ReplaceFiles(std::span<const FileContent> files)
{
    std::vector<std::unique_ptr<Member>> todo;
    for (const FileContent& f : files) {
        TLIBC_CHECK_ARG(f.path != nullptr, -1);
        if (!Holds(f.path, f.content)) {
            todo.push_back(std::make_unique<Member>());
            todo.back()->path = f.path;
        }
    }
    // Every copy whole before anything is renamed.
    size_t index = 0;
    for (const FileContent& f : files) {
        if (index == todo.size() || todo[index]->path != f.path) {
            continue;
        }
        Member& m = *todo[index++];
        if ((m.rw.Open(m.path) != 0 && !m.rw.Absent()) || m.rw.Begin() != 0) {
            return -1;
        }
        m.rw.out().Write(f.content);
        if (m.rw.Prepare(TLIBC_ERR_READ) != 0) {
            return -1;
        }
    }
    // The old files of all but the last member stay reachable until the last
    // rename is done.
    for (size_t i = 0; i + 1 < todo.size(); ++i) {
        Member& m = *todo[i];
        const char* slash = strrchr(m.path, '/');
        m.name = slash == nullptr ? m.path : slash + 1;
        m.dir.reset(open(conf::DirOf(m.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m.dir) {
            TLIBC_LOG_ERR("folder of %s cannot be opened, errno=%d/%m", m.path, errno);
            return TLIBC_ERR_SET(TLIBC_ERR_OPEN), -1;
        }
        if (!m.rw.Absent() && !m.kept.Make(m.dir.get(), m.name)) {
            return -1;
        }
    }
    for (size_t i = 0; i < todo.size(); ++i) {
        if (todo[i]->rw.Place(false) == 0) {
            continue;
        }
        // The first failure is the one reported; the put-back only logs.
        const int code = TLIBCErrGet();
        const char* file = TLIBCErrGetFile();
        const int line = TLIBCErrGetLine();
        for (size_t j = i; j-- > 0;) {
            Member& m = *todo[j];
            const bool back = m.rw.Absent() ? unlinkat(m.dir.get(), m.name.c_str(), 0) == 0 : m.kept.PutBack();
            if (!back) {
                TLIBC_LOG_ERR("%s cannot be put back, errno=%d/%m: the files of the change are split", m.path, errno);
            }
            fsync(m.dir.get());
        }
        TLIBCErrSet(code, file, line);
        return -1;
    }
    // The new names survive a power cut once their folders are synced.
    std::vector<std::string> synced;
    for (const auto& m : todo) {
        const std::string dir = conf::DirOf(m->path);
        if (std::find(synced.begin(), synced.end(), dir) != synced.end()) {
            continue;
        }
        synced.push_back(dir);
        Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd || fsync(fd.get()) != 0) {
            TLIBC_LOG_ERR("fsync of the directory of %s failed, errno=%d/%m", m->path, errno);
        }
    }
    return 0;
}

}  // namespace qvx
