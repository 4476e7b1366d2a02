#include "qvx/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "conf/conf_internal.h"
#include "core/err.h"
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
