/*
 * Sets up the appliance for each end-to-end run, builds packages into the update folder, runs the
 * updater, and reads back what it left on the device. Fresh resets the appliance and repeats
 * Prepare, so each case starts with the same sfdisk answer that SetUp gave. DeviceState and
 * ExpectImagesInstalled read the boot device's files when there is one, and the flash image
 * otherwise. Every read-only look at a partition goes through ReadMounted, which uses one fixed
 * mount point.
 */
#include "e2e.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "flash.h"
#include "kdouble.h"

namespace e2e {

namespace {

// Partition of each image file of the flash templates.
const std::map<std::string, std::string> kPartOfFile = {
    {"RedBoot.msys", "RedBoot"},  {"zImage", "zImage"}, {"rd.bin", "rd.gz"},
    {"AllLib.tgz", "AllLib.tgz"}, {"vendor", "vendor"}, {"tenvcfg", "tenvcfg"},
};

// Mounts a device read-only for the length of read (a test failure when it
// cannot be mounted).
void ReadMounted(const std::string& device, const std::function<void(const std::string&)>& read)
{
    const std::string mnt = "/tmp/e2e-mnt";
    qvxtest::ApplianceTest::Run({"/bin/mkdir", "-p", mnt});
    qvxtest::RunResult r = qvxtest::ApplianceTest::Run({"/bin/mount", "-o", "ro", device, mnt});
    // When the mount fails, read is never called, so BootFiles gives an empty map and
    // SystemPartitionFile an empty string, besides the recorded failure.
    if (r.exitCode != 0) {
        ADD_FAILURE() << "cannot mount " << device << ": " << r.err;
        return;
    }
    read(mnt);
    qvxtest::ApplianceTest::Run({"/bin/umount", mnt});
}

// The fatal assertion returns only from Must, so its caller goes on after a failed command; the
// failure still marks the test.
void Must(const qvxtest::RunResult& r, const std::string& what)
{
    ASSERT_EQ(r.exitCode, 0) << what << ":\n" << r.out << r.err;
}

}  // namespace

void E2ETest::SetUp()
{
    ApplianceTest::SetUp();
    ASSERT_EQ(access(QVX_UPDATER_PATH, X_OK), 0) << QVX_UPDATER_PATH << " not built";
    Prepare();
}

void E2ETest::Fresh()
{
    ResetAppliance();
    Prepare();
}

// 1000000 sectors of 512 bytes are 512000000 bytes, that is 500000 KB.
void E2ETest::Prepare()
{
    // The system partition of a non-RAID appliance: 500000 KB.
    SetToolAnswer("sfdisk", "/dev/hda1            63    1000062    1000000  83  Linux\n", 0, "-l -uS -N1 /dev/hda");
}

qvxtest::PackageSpec E2ETest::Package()
{
    qvxtest::PackageSpec spec = qvxtest::PackageFor(Profile());
    spec.updaterProgram = QVX_UPDATER_PATH;
    return spec;
}

qvxtest::RunResult E2ETest::Update(const qvxtest::PackageSpec& spec, const std::vector<std::string>& args)
{
    // EXPECT rather than ASSERT, so the updater still runs and its result is returned even when
    // building the package failed.
    EXPECT_TRUE(qvxtest::BuildPackage(kUpdateDir, spec));
    return Updater(args, std::string(kUpdateDir) + "/updater");
}

pid_t E2ETest::StartUpdater()
{
    const std::string updater = std::string(kUpdateDir) + "/updater";
    pid_t pid = fork();
    if (pid == 0) {
        execl(updater.c_str(), updater.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

std::vector<int> E2ETest::WaitHeld(pid_t pid, int* status)
{
    std::vector<int> held;
    // Polls with no pause until the kernel double holds a process or the child has ended; an empty
    // result means the child ended and its status is in *status.
    while ((held = qvxtest::KDouble::Stopped()).empty() && waitpid(pid, status, WNOHANG) == 0) {
    }
    return held;
}

qvxtest::RunResult E2ETest::Updater(const std::vector<std::string>& args, const std::string& argv0)
{
    // An empty argv0 runs the built updater from its build path instead.
    std::vector<std::string> argv = {argv0.empty() ? std::string(QVX_UPDATER_PATH) : argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::string E2ETest::Progress()
{
    std::string text = ReadFile(kProgressFile);
    // Example: "R:0:      " trims to "R:0:" and then loses its colon, giving "R:0"; an empty or
    // all-blank file gives "".
    size_t end = text.find_last_not_of(' ');
    text = text.substr(0, end == std::string::npos ? 0 : end + 1);
    // The record ends with its colon; the blanks behind it only cover an
    // earlier, longer record.
    if (!text.empty() && text.back() == ':') {
        text.pop_back();
    }
    return text;
}

std::map<std::string, std::string> E2ETest::BootFiles()
{
    std::map<std::string, std::string> files;
    ReadMounted("/dev/tenvboot2", [&](const std::string& mnt) {
        if (DIR* d = opendir(mnt.c_str())) {
            while (dirent* e = readdir(d)) {
                // Only regular files reported as such count; entries whose type readdir leaves
                // unknown are skipped.
                if (e->d_type == DT_REG) {
                    files[e->d_name] = ReadFile(mnt + "/" + e->d_name);
                }
            }
            closedir(d);
        }
    });
    return files;
}

std::string E2ETest::DeviceState()
{
    if (!BootDevice()) {
        return qvxtest::FlashChip::Image();
    }
    std::string state;
    for (const auto& [name, data] : BootFiles()) {
        // Each file's size comes before its bytes, so two different sets of files cannot join into
        // the same string; the map's sorted order makes equal sets give equal strings.
        state += name + "\n" + std::to_string(data.size()) + "\n" + data;
    }
    return state;
}

std::vector<FisEntry> E2ETest::Fis() { return qvxtest::FlashChip::Fis(); }

void E2ETest::ExpectImagesInstalled(const qvxtest::PackageSpec& spec)
{
    if (BootDevice()) {
        std::map<std::string, std::string> files = BootFiles();
        for (const qvxtest::PackageImage& image : spec.images) {
            EXPECT_TRUE(files[image.name] == image.data) << image.name << " not on the boot device";
        }
        return;
    }
    std::string flash = qvxtest::FlashChip::Image();
    std::vector<FisEntry> fis = Fis();
    for (const qvxtest::PackageImage& image : spec.images) {
        auto part = kPartOfFile.find(image.name);
        ASSERT_NE(part, kPartOfFile.end()) << image.name;
        const FisEntry* entry = nullptr;
        // With duplicate names the last matching entry in the directory wins.
        for (const FisEntry& e : fis) {
            if (e.name == part->second) {
                entry = &e;
            }
        }
        ASSERT_NE(entry, nullptr) << part->second << " missing from the FIS directory";
        // The FIS length must equal the image's size exactly, showing the entry was rewritten, not
        // just the bytes.
        EXPECT_EQ(entry->dataLength, image.data.size()) << part->second << ": FIS entry not rewritten";
        EXPECT_TRUE(flash.compare(entry->base, image.data.size(), image.data) == 0)
            << image.name << " not in the flash at 0x" << std::hex << entry->base;
    }
}

std::string E2ETest::SystemPartitionFile(const std::string& path)
{
    std::string data;
    ReadMounted("/dev/sda1", [&](const std::string& mnt) { data = ReadFile(mnt + "/" + path); });
    return data;
}

void E2ETest::PutSystemPartition(const std::map<std::string, std::string>& files)
{
    const std::string tree = "/tmp/e2e-sysroot";
    Run({"/bin/rm", "-rf", tree});
    for (const auto& [path, data] : files) {
        ASSERT_TRUE(WriteFile(tree + "/" + path, data));
    }
    // Makes the .tenv folder exist on the partition even when no given path lies under it.
    ASSERT_TRUE(WriteFile(tree + "/.tenv/placeholder", ""));
    if (PathExists("/dev/sda1")) {
        // A partition the appliance already has (a loop device): fill it.
        const std::string mnt = "/tmp/e2e-sda1";
        Run({"/bin/mkdir", "-p", mnt});
        Must(Run({"/bin/mount", "/dev/sda1", mnt}), "mount /dev/sda1");
        Must(Run({"/bin/cp", "-a", tree + "/.", mnt}), "fill /dev/sda1");
        Run({"/bin/umount", mnt});
        return;
    }
    // An image file at the device's path: mount sets up a loop device for it.
    Must(Run({"/sbin/mke2fs", "-q", "-F", "-t", "ext2", "-d", tree, "/dev/sda1", "128M"}), "make the system partition");
}

}  // namespace e2e
