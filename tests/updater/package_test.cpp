/*
 * Builds update packages with the test builder and reads them back through the updater's own
 * readers: the system and patch version readers, and the checksum verifier. The version and size
 * keys, the images, the checksum list and the archives must agree with what the builder packed.
 * Each of three profiles is checked in its own directory. A last case overrides the spec's images,
 * keys and archives, then rebuilds the same directory to check that a rebuild replaces it.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include "appliance.h"
#include "package.h"
#include "updater/check.h"
#include "updater/cksum.h"

namespace {

using qvxtest::ApplianceTest;

// Adds nothing to ApplianceTest, so the builder tests report under a name of their own.
class PackageBuilderTest : public ApplianceTest {};

// The builder's own record of the appliances must be what the sim installs.
TEST_F(PackageBuilderTest, ProfileVersionIsTheInstalledOne)
{
    UPDT_SYS_VERSION sys{};
    int err = 0;
    // Reads the running appliance's version from the root directory; only a zero return proves the
    // fields below were filled.
    ASSERT_EQ(UPDTGetSystemVersion("/", &sys, &err), 0);
    qvxtest::ApplianceVersion v = qvxtest::InstalledVersion(Profile());
    EXPECT_EQ(sys.unique, v.unique);
    EXPECT_EQ(sys.major, v.major);
    EXPECT_EQ(sys.minor, v.minor);
    EXPECT_EQ(sys.buildphase, v.buildPhase);
    EXPECT_EQ(sys.build, v.buildNumber);
}

TEST_F(PackageBuilderTest, ReleaseOfEachProfileReadsBackAndVerifies)
{
    // Each profile gets its own directory under /volume1, so one profile's files cannot satisfy
    // another's checks.
    for (const char* profile : {"flash8", "flash6", "bootdev"}) {
        const std::string dir = std::string("/volume1/") + profile;
        qvxtest::PackageSpec spec = qvxtest::PackageFor(profile);
        ASSERT_TRUE(qvxtest::BuildPackage(dir, spec)) << profile;

        // Every key the updater reads, sizes measured from what was packed.
        UPDT_PATCH_VERSION ver{};
        int err = 0;
        ASSERT_EQ(UPDTGetPatchVersion(dir.c_str(), &ver, &err), 0) << profile;
        EXPECT_EQ(ver.unique, qvxtest::InstalledVersion(profile).unique);
        // The package must be exactly one build newer than the installed system.
        EXPECT_EQ(ver.build, qvxtest::InstalledVersion(profile).buildNumber + 1);
        // Sizes are rounded up to whole KB: 40000 bytes gives 40 and 25000 gives 25, so the key
        // must read 65.
        EXPECT_EQ(ver.packageextractsize, (40000 + 1023) / 1024 + (25000 + 1023) / 1024);

        // The images of the profile's table, and a checksum list the
        // updater's verifier accepts (every line and the trailer).
        for (const std::string& name : qvxtest::ImageFiles(profile)) {
            ASSERT_NE(spec.Image(name), nullptr) << name;
            EXPECT_EQ(ReadFile(dir + "/" + name), spec.Image(name)->data) << name;
        }
        EXPECT_EQ(CKSUMIVerifyDir(dir.c_str(), 1), 0) << profile;
        std::string list = ReadFile(dir + "/checksum.tenv");
        // A missing or doubled image line shows up as a wrong count.
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), spec.images.size() + 1);

        // hda1.tgz is xz whatever its name; unpacked it is extractsize KB and
        // holds the package's own version file and the group-install tools.
        EXPECT_EQ(ReadFile(dir + "/hda1.tgz").substr(0, 6), std::string("\xFD"
                                                                        "7zXZ\0",
                                                                        6));
        // The package directory is passed as $0, and the unpacked tar is kept at /tmp/root.tar for
        // the size and member checks below.
        qvxtest::RunResult tar = Run({"/bin/sh", "-c",
                                      "/usr/bin/xz -cd \"$0\"/hda1.tgz > /tmp/root.tar && "
                                      "/bin/tar -tf /tmp/root.tar",
                                      dir});
        ASSERT_EQ(tar.exitCode, 0) << tar.err;
        for (const char* member :
             {"etc.defaults/VERSION", "sbin/lvm", "usr/tenv/bin/spacetool", "lib/modules/dm-mod.ko"}) {
            EXPECT_NE(tar.out.find(std::string(member) + "\n"), std::string::npos) << member;
        }
        // The unpacked archive's byte size is rounded up to KB the same way as the extract sizes
        // above.
        EXPECT_EQ(ver.extractsize, static_cast<int64_t>((std::filesystem::file_size("/tmp/root.tar") + 1023) / 1024));
        qvxtest::RunResult inner = Run({"/bin/tar", "-xOf", "/tmp/root.tar", "etc.defaults/VERSION"});
        EXPECT_EQ(inner.out, ReadFile(dir + "/VERSION"));

        qvxtest::RunResult index = Run({"/bin/tar", "-tzf", dir + "/indexdb.tgz"});
        EXPECT_EQ(index.exitCode, 0);
        EXPECT_NE(index.out.find("indexdb/index.db"), std::string::npos);
        EXPECT_TRUE(PathExists(dir + "/packages/base.tpk"));
    }
}

TEST_F(PackageBuilderTest, ChosenContents)
{
    qvxtest::PackageSpec spec = qvxtest::PackageFor(Profile());
    // The image is one byte over 65536, and the read-back must match builder data of that same
    // length.
    spec.SetImage("zImage", 65536 + 1);
    spec.SetImage("RedBoot Config", 3);
    spec.RemoveImage("vendor");
    spec.versionOverride = {{"buildnumber", "abc"}, {"extra", "1"}};
    spec.versionOmit = {"indexdbextractsize"};
    spec.extractSize = 7;
    spec.rootArchive = false;
    spec.indexdb = false;
    spec.bootloaderScript = "#!/bin/sh\nexit 0\n";
    ASSERT_TRUE(qvxtest::BuildPackage("/volume1/upd@te", spec));

    const std::string dir = "/volume1/upd@te";
    EXPECT_EQ(ReadFile(dir + "/zImage"), qvxtest::ImageData("zImage", 65537));
    EXPECT_EQ(ReadFile(dir + "/RedBoot Config").size(), 3u);
    EXPECT_FALSE(PathExists(dir + "/vendor"));
    EXPECT_FALSE(PathExists(dir + "/hda1.tgz"));
    EXPECT_FALSE(PathExists(dir + "/indexdb.tgz"));
    EXPECT_EQ(ReadFile(dir + "/uboot_do_upd.sh"), spec.bootloaderScript);
    // The verifier still accepts the directory, although the list leaves out "RedBoot Config".
    EXPECT_EQ(CKSUMIVerifyDir(dir.c_str(), 1), 0);
    EXPECT_EQ(ReadFile(dir + "/checksum.tenv").find("RedBoot Config"), std::string::npos);

    std::string version = ReadFile(dir + "/VERSION");
    // Overrides are written as quoted key lines, and the extract size is taken from the spec.
    EXPECT_NE(version.find("buildnumber=\"abc\"\n"), std::string::npos);
    EXPECT_NE(version.find("extractsize=\"7\"\n"), std::string::npos);
    EXPECT_NE(version.find("\nextra=\"1\"\n"), std::string::npos);
    EXPECT_EQ(version.find("indexdbextractsize"), std::string::npos);

    // A new build replaces the whole directory.
    spec.RemoveImage("RedBoot Config");
    // The rebuild goes into the same directory, so the earlier image must not survive.
    ASSERT_TRUE(qvxtest::BuildPackage(dir, spec));
    EXPECT_FALSE(PathExists(dir + "/RedBoot Config"));
}

}  // namespace
