// The share cache's packed value as a damaged cache file holds it, and the
// share configuration file it is built from. A value accepted once packs
// back into the same bytes (the lead word and the string-area end word
// aside, which the reader does not use) and is accepted again; a file read
// into the cache and written back reads back into the same file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "qvx/le.h"
#include "shares/share.h"

namespace {

void Accounts()
{
    static bool written = false;
    if (written) {
        return;
    }
    qvxfuzz::WriteFile("/etc/passwd", "Admin:x:0:0::/root:/bin/sh\nalice:x:1001:100::/home/alice:/bin/sh\n");
    qvxfuzz::WriteFile("/etc/shadow", "Admin:*:19000:0:0:7:::\nalice:*:19000:0:99999:7:::\n");
    qvxfuzz::WriteFile("/etc/group", "root:x:0:\nusers:x:100:alice\nstaff:x:101:\n");
    qvxfuzz::WriteFile("/etc/group_desc", "users:all users\n");
    qvxfuzz::WriteFile("/etc/tenvuser.conf", "");
    qvxfuzz::WriteFile("/etc/tenvappprivilege.conf", "");
    qvxfuzz::WriteFile("/usr/tenv/etc/private/smbpasswd", "");
    written = true;
}

void PackedValue(std::string_view value)
{
    TENV_SHARE* share = nullptr;
    if (TENVShareDBUnPack(value.data(), value.size(), &share) != 0) {
        if (share != nullptr) {
            qvxfuzz::Fail("a refused value handed out a record");
        }
        return;
    }
    auto* packed = static_cast<unsigned char*>(TENVShareDBPack(share));
    if (packed == nullptr) {
        qvxfuzz::Fail("an accepted value does not pack");
    }
    const size_t n = qvx::le::Get32(packed + 44);
    std::string want(value);
    qvx::le::Put32(reinterpret_cast<unsigned char*>(want.data()), 0);
    qvx::le::Put32(reinterpret_cast<unsigned char*>(want.data()) + 48, static_cast<uint32_t>(n - 4));
    if (std::string_view(reinterpret_cast<const char*>(packed), n) != want) {
        qvxfuzz::Fail("an accepted value packs into other bytes");
    }
    TENV_SHARE* again = nullptr;
    if (TENVShareDBUnPack(packed, n, &again) != 0) {
        qvxfuzz::Fail("a packed record is refused");
    }
    free(packed);
    TENVShareFree(again);
    TENVShareFree(share);
}

std::string BuildAndDump()
{
    if (TENVShareDBRebuild() != 0) {
        return {};
    }
    TENV_SHARE_DB* db = TENVShareDBOpen();
    if (db == nullptr) {
        qvxfuzz::Fail("the rebuilt cache does not open");
    }
    const int dumped = TENVShareDBDump(db);
    TENVShareDBClose(db);
    if (dumped != 0) {
        qvxfuzz::Fail("the cache cannot be written back");
    }
    return qvxfuzz::ReadFile(TENV_SHARE_CONF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    Accounts();
    qvxfuzz::Input in(data, size);
    const bool file = (in.Byte() & 1) != 0;
    const std::string_view rest = in.Rest();
    if (!file) {
        PackedValue(rest);
        return 0;
    }
    qvxfuzz::WriteFile(TENV_SHARE_CONF, rest);
    const std::string first = BuildAndDump();
    if (first.empty()) {
        return 0;
    }
    const std::string second = BuildAndDump();
    if (second != first) {
        fprintf(stderr, "written:\n%s\nread back and written:\n%s\n", first.c_str(), second.c_str());
        qvxfuzz::Fail("the written share configuration reads back differently");
    }
    return 0;
}
