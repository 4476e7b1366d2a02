// The configuration readers over a damaged or planted file: key/value lines,
// sections, whole lines and pairs. Each must stay inside its buffers and
// NUL-terminate what it hands out.
#include <cstring>
#include <functional>
#include <string>

#include "core/conf.h"
#include "core/szhash.h"
#include "fuzz_input.h"
#include "qvx/raii.h"

namespace {

const char kFile[] = "/tmp/fuzz.conf";

// A value read into a buffer of exactly cb bytes: when the reader says it
// succeeded, a NUL within them.
void ReadInto(int cb, const std::function<bool(char*, int)>& read)
{
    qvxfuzz::Room buf(static_cast<size_t>(cb));
    if (read(buf.data(), buf.size()) && cb > 0) {
        qvxfuzz::RequireTerminated(buf, "a reader succeeded without NUL-terminating its answer");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const int flags = in.Byte() & (TLIBC_FILE_LAST | TLIBC_FILE_PREFIX | TLIBC_FILE_SUFFIX | 0x400);
    const int cb = in.Byte() % 64;
    const std::string key = in.Text(32);
    const std::string section = in.Text(32);
    qvxfuzz::WriteFile(kFile, in.Rest());

    ReadInto(cb, [&](char* b, int n) { return TLIBCFileGetKeyValue(kFile, key.c_str(), b, n, flags) > 0; });
    ReadInto(cb, [&](char* b, int n) { return TLIBCFileGetLine(kFile, key.c_str(), b, n, flags) > 0; });
    ReadInto(cb,
             [&](char* b, int n) { return TLIBCFileGetSectionValue(kFile, section.c_str(), key.c_str(), b, n) == 0; });
    TLIBCFileCheckKeyValue(kFile, key.c_str(), "yes", 0);

    qvx::SzList lines(TLIBCSzListAlloc(0));
    TLIBCFileReadLines(kFile, lines.addr());
    qvx::SzList sections(TLIBCSzListAlloc(0));
    TLIBCFileEnumSection(kFile, sections.addr());
    qvx::SzHash pairs(TLIBCSzHashAlloc(0));
    TLIBCFileGetPair(kFile, pairs.addr());
    qvx::SzHash values(TLIBCSzHashAlloc(0));
    TLIBCFileGetSection(kFile, section.c_str(), values.addr());

    qvx::SzList wanted(TLIBCSzListAlloc(0));
    TLIBCSzListPush(wanted.addr(), key.c_str());
    TLIBCSzListPush(wanted.addr(), "name");
    qvx::SzHash keys(TLIBCSzHashAlloc(0));
    TLIBCFileGetKeys(kFile, wanted.get(), keys.addr(), "=: \t");
    return 0;
}
