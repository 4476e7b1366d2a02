// A file's metadata companions, damaged or planted: a metadata stream with
// its attribute table (one attribute written into it), an AppleDouble file
// rewritten in this system's layout, and the older forms (per-attribute
// files, the old resource file) converted into the current streams. What
// is written reads back the same: the attribute written holds its bytes
// and no other attribute changes; a rewritten AppleDouble file rewrites
// into itself; a conversion carries every byte of the old form.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "fuzz_input.h"
#include "qvx/raii.h"
#include "shares/ea.h"

namespace {

const char kStream[] = "/tmp/fuzz-eas";
const char kAdSrc[] = "/tmp/fuzz-ad-src";
const char kAdDst[] = "/tmp/fuzz-ad-dst";
// A file on a data volume, with its companions beside it.
const char kDir[] = "/volume1/fuzz-ea";
const char kFile[] = "/volume1/fuzz-ea/f";

// Every attribute of the stream at path with its value; false when the
// stream does not open.
bool Attributes(const char* path, std::map<std::string, std::string>* out)
{
    qvx::Fd fd(open(path, O_RDWR | O_CLOEXEC));
    TENV_EAS* eas = fd ? TENVEASOpen(fd.get(), TENV_EAS_LOCK_READ) : nullptr;
    if (eas == nullptr) {
        return false;
    }
    for (int i = 0; i < eas->header.numAttrs; i++) {
        const TENV_EAS_ENTRY& e = eas->pEntries[i];
        std::string value(e.length, '\0');
        if (pread(fd.get(), value.data(), e.length, e.offset) != static_cast<ssize_t>(e.length)) {
            qvxfuzz::Fail("an attribute's value lies outside its stream");
        }
        (*out)[e.szName] = value;
    }
    TENVEASClose(eas);
    return true;
}

void StreamWrite(qvxfuzz::Input& in)
{
    const std::string name = in.Text(32);
    const std::string value = in.Text(64);
    const size_t pos = in.Byte() % 16;
    const int flags = in.Byte() & (TENV_EAS_REPLACE | TENV_EAS_MUST_EXIST);
    qvxfuzz::WriteFile(kStream, in.Rest());
    std::map<std::string, std::string> before;
    if (!Attributes(kStream, &before)) {
        return;
    }
    {
        qvx::Fd fd(open(kStream, O_RDWR | O_CLOEXEC));
        TENV_EAS* eas = TENVEASOpen(fd.get(), TENV_EAS_LOCK_WRITE);
        if (eas == nullptr) {
            qvxfuzz::Fail("a stream that opens for reading does not open for writing");
        }
        const int written = TENVEASWrite(eas, name.c_str(), value.data(), value.size(), pos, flags);
        TENVEASClose(eas);
        if (written < 0) {
            return;
        }
    }
    // The value at pos, over the old one (grown with zeros) or over zeros.
    auto want = before;
    const bool had = before.count(name) != 0;
    if (had && (flags & TENV_EAS_REPLACE) == 0) {
        // An attribute there already is left alone.
    } else {
        std::string& v = want[name];
        if (v.size() < pos + value.size()) {
            v.resize(pos + value.size(), '\0');
        }
        v.replace(pos, value.size(), value);
    }
    std::map<std::string, std::string> after;
    if (!Attributes(kStream, &after)) {
        qvxfuzz::Fail("a stream written does not open again");
    }
    if (after != want) {
        for (const auto* m : {&before, &want, &after}) {
            fprintf(stderr, m == &before ? "before:\n" : m == &want ? "want:\n" : "after:\n");
            for (const auto& [k, v] : *m) {
                fprintf(stderr, "  [%s] %zu bytes:", k.c_str(), v.size());
                for (unsigned char c : v) {
                    fprintf(stderr, " %02x", c);
                }
                fprintf(stderr, "\n");
            }
        }
        qvxfuzz::Fail("the stream does not hold what was written, or another attribute changed");
    }
}

void AppleDouble(std::string_view bytes)
{
    qvxfuzz::WriteFile(kAdSrc, bytes);
    unlink(kAdDst);
    // An empty source has nothing to carry: no companion is written.
    if (EACopyAdoubleV2(kAdSrc, kAdDst, 1) != 0 || access(kAdDst, F_OK) != 0) {
        return;
    }
    const std::string once = qvxfuzz::ReadFile(kAdDst);
    qvxfuzz::WriteFile(kAdSrc, once);
    if (EACopyAdoubleV2(kAdSrc, kAdDst, 1) != 0 || qvxfuzz::ReadFile(kAdDst) != once) {
        qvxfuzz::Fail("an AppleDouble file in this system's layout does not rewrite into itself");
    }
}

std::string Companion(int kind, const char* stream)
{
    char path[4096];
    if (EAPath(kind, kFile, stream, path, sizeof(path)) != 0) {
        qvxfuzz::Fail("no companion path");
    }
    return path;
}

// A fresh file with no companions.
void FreshFile(mode_t mode)
{
    qvxfuzz::MakeDirs(std::string(kDir) + "/" TENV_EA_DIR "/f");
    for (const char* name : {TENV_EA_STREAM, TENV_EA_RESOURCE}) {
        unlink(Companion(1, name).c_str());
    }
    qvx::Dir old(opendir((std::string(kDir) + "/" TENV_EA_DIR "/f").c_str()));
    while (const char* name = old ? EAReadDirName(old.get()) : nullptr) {
        unlink(Companion(0, name).c_str());
    }
    unlink((std::string(kDir) + "/._f").c_str());
    qvxfuzz::WriteFile(kFile, "data");
    chmod(kFile, mode);
}

void OldResource(qvxfuzz::Input& in)
{
    FreshFile(0644);
    const std::string bytes(in.Rest());
    qvxfuzz::WriteFile(Companion(0, TENV_EA_OLD_RESOURCE), bytes);
    // The flags are read once the file is in place: a damaged one fails the
    // call after the move.
    const int rc = TENVEAUpgrade(kFile, TENV_EA_RESOURCE);
    const bool moved = access(Companion(0, TENV_EA_OLD_RESOURCE).c_str(), F_OK) != 0;
    if ((rc == 0 && !moved) || (moved && qvxfuzz::ReadFile(Companion(1, TENV_EA_RESOURCE)) != bytes)) {
        qvxfuzz::Fail("the old resource file did not become the resource stream whole");
    }
}

void OldStream(qvxfuzz::Input& in)
{
    FreshFile(0644);
    std::map<std::string, std::string> olds;
    const int n = in.Byte() % 4;
    for (int i = 0; i < n; i++) {
        std::string name = "TENV" + in.Text(8);
        std::erase_if(name, [](char c) { return c == '/' || c == ':'; });
        olds[name] = in.Text(256);
    }
    const bool ad = (n & 1) != 0;
    const std::string adBytes(in.Rest());
    for (const auto& [name, value] : olds) {
        qvxfuzz::WriteFile(Companion(0, name.c_str()), value);
    }
    if (ad) {
        qvxfuzz::WriteFile(std::string(kDir) + "/._f", adBytes);
    }
    if (TENVEAUpgrade(kFile, TENV_EA_STREAM) != 0 || olds.empty()) {
        return;
    }
    std::map<std::string, std::string> got;
    if (!Attributes(Companion(1, TENV_EA_STREAM).c_str(), &got)) {
        // A newer "._" file was moved into place as the stream.
        if (!ad || qvxfuzz::ReadFile(Companion(1, TENV_EA_STREAM)) != adBytes) {
            qvxfuzz::Fail("a converted stream does not open");
        }
        return;
    }
    if (got != olds && !(ad && qvxfuzz::ReadFile(Companion(1, TENV_EA_STREAM)) == adBytes)) {
        qvxfuzz::Fail("the old attribute files did not become the stream's attributes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    switch (in.Byte() % 4) {
    case 0:
        StreamWrite(in);
        break;
    case 1:
        AppleDouble(in.Rest());
        break;
    case 2:
        OldResource(in);
        break;
    default:
        OldStream(in);
        break;
    }
    return 0;
}
