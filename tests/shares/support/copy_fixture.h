// Volumes and trees for the copy engine and share move tests: real ext4
// volumes on loop devices, FAT ones through the kernel double's statfs
// magic, and the metadata of a path as the extended stat gives it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/file.h"
#include "kdouble.h"
#include "loopdev.h"
#include "qvx/tenv_stat.h"

namespace qvxtest {

class CopyTest : public ApplianceTest {
public:
    // An ext4 volume of the given size mounted at dir, made with the given
    // options of mkfs.ext4.
    void Volume(const std::string& dir, uint64_t bytes = 64ULL << 20, const std::vector<std::string>& mkfs = {})
    {
        const std::string image = "/tmp/vol" + std::to_string(volumes_.size()) + ".img";
        ASSERT_TRUE(MakeImage(image, bytes, "ext4", mkfs));
        auto dev = std::make_unique<LoopDevice>();
        ASSERT_TRUE(dev->Attach(image));
        ASSERT_TRUE(dev->Mount(dir));
        volumes_.push_back(std::move(dev));
    }
    // Paths below dir answer as a FAT file system.
    static void Fat(const std::string& dir)
    {
        RunChecked({"mkdir", "-p", dir});
        KDouble::AddRule("statfs mount=" + dir + " magic=0x4D44");
    }
    static void Mkdir(const std::string& dir, mode_t mode = 0755)
    {
        RunChecked({"mkdir", "-p", dir});
        chmod(dir.c_str(), mode);
    }
    // A sparse file of that size.
    static void Sparse(const std::string& path, uint64_t bytes)
    {
        ASSERT_TRUE(WriteFile(path, ""));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
    }

    // What the copy carries of a path, as the extended stat gives it.
    struct Meta {
        unsigned mode = 0, uid = 0, gid = 0, attr = 0;
        long atime = 0, mtime = 0, crtime = 0;
        bool operator==(const Meta&) const = default;
    };
    static Meta MetaOf(const std::string& path)
    {
        TENVSTAT st{};
        Meta m;
        if (TLIBCFileLStat(path.c_str(), 0, &st) != 0) {
            return m;
        }
        TENVSTAT_FIELDS f;
        qvx::kernel::StatDecode(&st, &f);
        m = {f.st_mode & 07777, f.st_uid,         f.st_gid,         f.st_attr & 0xE,
             f.st_atim.tv_sec,  f.st_mtim.tv_sec, f.st_crtim.tv_sec};
        return m;
    }
    // Gives a path owner, mode, times (creation time too) and DOS bits.
    static void SetMeta(const std::string& path, const Meta& m)
    {
        ASSERT_EQ(lchown(path.c_str(), m.uid, m.gid), 0);
        ASSERT_EQ(chmod(path.c_str(), m.mode), 0);
        const int t[6] = {static_cast<int>(m.atime), 0, static_cast<int>(m.mtime), 0, static_cast<int>(m.crtime), 0};
        ASSERT_EQ(TLIBCFileUTime(path.c_str(), TLIBC_UTIME_AMTIME | TLIBC_UTIME_CRTIME, t), 0);
        KDouble::AddRule("attr path=" + path + " value=" + std::to_string(m.attr));
    }
    // The names in a directory, sorted ("." and ".." left out).
    static std::vector<std::string> Names(const std::string& dir);

private:
    std::vector<std::unique_ptr<LoopDevice>> volumes_;
};

inline std::vector<std::string> CopyTest::Names(const std::string& dir)
{
    RunResult r = Run({"ls", "-A", dir});
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        if (nl == std::string::npos) {
            nl = r.out.size();
        }
        if (nl > at) {
            out.push_back(r.out.substr(at, nl - at));
        }
        at = nl + 1;
    }
    return out;
}

}  // namespace qvxtest
