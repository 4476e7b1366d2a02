// The checksum list of an update package ("checksum.tenv"), damaged or
// planted, over a folder of a few files; and the reader of the cksum
// program's answer.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_input.h"
#include "updater/cksum.h"

namespace {

const std::string kDir = "/tmp/fuzz-cksum";

void MakeFolder()
{
    static bool made = false;
    if (made) {
        return;
    }
    mkdir(kDir.c_str(), 0755);
    qvxfuzz::WriteFile(kDir + "/a", "hello, flash\n");
    qvxfuzz::WriteFile(kDir + "/empty", "");
    qvxfuzz::WriteFile(kDir + "/b", std::string(3, 'b'));
    symlink("a", (kDir + "/link").c_str());
    made = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    MakeFolder();
    qvxfuzz::Input in(data, size);
    const int trailerRequired = in.Byte() & 1;
    const std::string answer = in.Text(600);
    const std::string crc = in.Text(20);
    const std::string len = in.Text(20);
    CKSUMIReadResult(answer.c_str(), crc.c_str(), len.c_str());
    qvxfuzz::WriteFile(kDir + "/" + CKSUM_LIST_NAME, in.Rest());
    CKSUMIVerifyDir(kDir.c_str(), trailerRequired);
    return 0;
}
