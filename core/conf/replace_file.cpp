#include "qvx/replace_file.h"

#include "conf/conf_internal.h"
#include "core/err.h"

namespace qvx {

namespace {

class WriterSink final : public FileSink {
public:
    explicit WriterSink(conf::Writer& out) : out_(out) {}
    void Write(std::string_view bytes) override { out_.Write(bytes); }

private:
    conf::Writer& out_;
};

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
    return ReplaceFile(path, [content](FileSink& out) {
        out.Write(content);
        return true;
    });
}

}  // namespace qvx
