#include "core/err.h"
#include "core/file.h"
#include "qvx/replace_file.h"
#include "qvx/rewrite.h"
#include "tenvschedule_internal.h"

namespace qvx::sched {

namespace {

// Writes the lines of src to out; false with the code set when src cannot be
// opened or read.
template <class Sink>
bool CopyLines(const char* src, Sink& out)
{
    conf::FileLines lines;
    if (!lines.Open(src)) {
        return false;
    }
    while (lines.Next()) {
        out.Write(lines.view());
    }
    if (lines.Failed()) {
        TLIBC_ERR_SET(TLIBC_ERR_READ);
        return false;
    }
    return true;
}

}  // namespace

int StoreCopyOver(const char* src, const char* dst)
{
    if (ReplaceFile(dst, [src](FileSink& out) { return CopyLines(src, out); }) != 0) {
        TLIBC_LOG_ERR("Copy sched conf failed. [%s] -> [%s] [0x%04X %s:%d]", src, dst, TLIBCErrGet(), TLIBCErrGetFile(),
                      TLIBCErrGetLine());
        return -1;
    }
    return 0;
}

int StoreCopyInto(const char* src, int fd)
{
    conf::Writer out;
    out.Attach(fd, conf::LineSource::kBlock);
    if (!CopyLines(src, out)) {
        return -1;
    }
    return out.Flush() ? 0 : (TLIBC_ERR_SET(TLIBC_ERR_WRITE), -1);
}

int StoreSame(const char* a, const char* b)
{
    if (!TLIBCFileExist(b)) {
        return 0;
    }
    conf::FileLines x;
    conf::FileLines y;
    if (!x.Open(a) || !y.Open(b)) {
        return -1;
    }
    bool same = true;
    for (;;) {
        const bool more = x.Next();
        if (more != y.Next() || (more && x.view() != y.view())) {
            same = false;
            break;
        }
        if (!more) {
            break;
        }
    }
    if (x.Failed() || y.Failed()) {
        TLIBC_LOG_ERR("reading %s or %s failed", a, b);
        return TLIBC_ERR_SET(TLIBC_ERR_READ), -1;
    }
    return same ? 1 : 0;
}

}  // namespace qvx::sched
