/*
 * Builds an update package directory from a PackageSpec. It writes the image files as given, an
 * optional checksum list over them, the "packages" directory, a gzip-compressed tar of the index
 * database and an xz-compressed root tar, and finally the top-level VERSION. External tools run
 * through RunTool (fork and execv). Tar stages its files in a scratch directory beside the package
 * and removes it afterwards. VERSION sizes are KB rounded up, taken from the uncompressed tars and
 * the package files unless the spec fixes them. The root archive holds its own VERSION, so its
 * size is settled in two passes.
 */
#include "package.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "cksum.h"

namespace fs = std::filesystem;

namespace qvxtest {

namespace {

// Runs argv (argv[0] a path); standard output into outFile when given. True
// when it exited with status 0.
bool RunTool(const std::vector<std::string>& argv, const std::string& outFile = "")
{
    // When fork fails, false is returned with no message on standard error.
    pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    // In the child, standard output is redirected before exec. If open or dup2 fails, the child
    // exits with status 127, so the parent reports it like any other failure; dup2 clears
    // close-on-exec on the new descriptor.
    if (pid == 0) {
        if (!outFile.empty()) {
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                _exit(127);
            }
        }
        // execv takes a null-terminated char* array and does not search PATH, so argv[0] must be a
        // full path.
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv itself fails.
        _exit(127);
    }
    int status = 0;
    // waitpid is retried on EINTR so that a signal does not lose the child's exit status.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    // The raw wait status is printed, not the exit code: exit 2 shows as 512.
    std::cerr << "package builder: " << argv[0] << " failed (status " << status << ")\n";
    return false;
}

// Errors from create_directories are ignored here; a missing directory shows up as the stream
// failing. The stream is closed before the check so that a failed flush is caught too.
bool Write(const fs::path& path, const std::string& data)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
        std::cerr << "package builder: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// Rounds up to whole KB: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
int64_t KB(uintmax_t bytes) { return static_cast<int64_t>((bytes + 1023) / 1024); }

// A tar of files (path -> content) as a release packs it: members named
// without "./", sorted, owned by root, dated at the epoch.
bool Tar(const std::map<std::string, std::string>& files, const fs::path& scratch, const std::string& target,
         const std::vector<std::string>& extra = {})
{
    // The scratch directory is emptied first so that files from an earlier call cannot end up in
    // this archive.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch, ec);
    std::set<std::string> top;
    for (const auto& [path, data] : files) {
        if (!Write(scratch / path, data)) {
            return false;
        }
        // Only first path components are collected, e.g. "etc.defaults/VERSION" gives
        // "etc.defaults". Passing these to tar names members without "./". The set removes
        // duplicates and sorts them.
        top.insert(fs::path(path).begin()->string());
    }
    std::vector<std::string> argv = {"/bin/tar",  "--sort=name",     "--owner=0",
                                     "--group=0", "--numeric-owner", "--mtime=@0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The extra options go before -C; -C makes tar resolve the member names inside scratch.
    argv.insert(argv.end(), {"-C", scratch.string(), "-cf", target});
    argv.insert(argv.end(), top.begin(), top.end());
    bool ok = RunTool(argv);
    // Scratch is removed whether tar succeeded or not.
    fs::remove_all(scratch, ec);
    return ok;
}

// The offset is the name's checksum modulo the image size, so each file is sampled at its own
// position. An empty image gets 0, which avoids a modulo by zero.
uint32_t SampleOffset(const PackageImage& image)
{
    return image.data.empty() ? 0 : PosixCksum(image.name) % image.data.size();
}

std::string VersionText(const PackageSpec& spec, int64_t extractKB, int64_t packageKB, int64_t indexdbKB)
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {"unique", spec.unique},
        {"majorversion", std::to_string(spec.majorVersion)},
        {"minorversion", std::to_string(spec.minorVersion)},
        {"buildphase", std::to_string(spec.buildPhase)},
        {"buildnumber", std::to_string(spec.buildNumber)},
        {"extractsize", std::to_string(extractKB)},
        {"packageextractsize", std::to_string(packageKB)},
        {"indexdbextractsize", std::to_string(indexdbKB)},
    };
    // An override replaces a known key's value in place, keeping the fixed order. Unknown keys are
    // appended after indexdbextractsize.
    for (const auto& [key, value] : spec.versionOverride) {
        auto it = std::find_if(keys.begin(), keys.end(), [&](auto& kv) { return kv.first == key; });
        if (it != keys.end()) {
            it->second = value;
        } else {
            keys.emplace_back(key, value);
        }
    }
    std::string text;
    for (const auto& [key, value] : keys) {
        // Omission is applied after overrides, so an omitted key stays out even when it is
        // overridden. Values are written without escaping.
        if (std::find(spec.versionOmit.begin(), spec.versionOmit.end(), key) == spec.versionOmit.end()) {
            text += key + "=\"" + value + "\"\n";
        }
    }
    return text;
}

}  // namespace

ApplianceVersion InstalledVersion(const std::string& profile)
{
    // Every profile shares version 4.1.2 build 2150; an unknown profile gets an empty unique.
    ApplianceVersion v{"", 4, 1, 2, 2150};
    if (profile == "flash8") {
        v.unique = "tenv_88f6282_nas412";
    } else if (profile == "flash6") {
        v.unique = "tenv_88f6281_nas209_junior";
    } else if (profile == "bootdev") {
        v.unique = "tenv_armada370_nas414";
    }
    return v;
}

std::vector<std::string> ImageFiles(const std::string& profile)
{
    if (profile == "bootdev") {
        return {"zImage", "rd.bin", "vendor"};
    }
    if (profile == "flash6") {
        return {"RedBoot.msys", "zImage", "rd.bin", "vendor"};
    }
    // Any profile other than bootdev and flash6 gets the full flash list.
    return {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz", "vendor", "tenvcfg"};
}

std::string ImageData(const std::string& name, size_t size)
{
    // A byte stream from a small generator seeded by the name: no runs of
    // 0xFF or 0x00 that would look like erased or cleared flash.
    uint32_t x = PosixCksum(name) | 1u;
    // Because the seed is odd it is never zero. A xorshift state of zero stays zero and would give
    // only 0x5A bytes.
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top byte of the 32-bit state is used; 0x00 and 0xFF are replaced by 0x5A.
        unsigned char b = static_cast<unsigned char>(x >> 24);
        data[i] = static_cast<char>(b == 0xFF || b == 0x00 ? 0x5A : b);
    }
    return data;
}

// An existing image keeps its position in the list (image-table order); only its data changes.
void PackageSpec::SetImage(const std::string& name, size_t size)
{
    for (PackageImage& image : images) {
        if (image.name == name) {
            image.data = ImageData(name, size);
            return;
        }
    }
    images.push_back({name, ImageData(name, size)});
}

void PackageSpec::RemoveImage(const std::string& name)
{
    // Removes every image of that name; does nothing when there is none.
    images.erase(std::remove_if(images.begin(), images.end(), [&](const PackageImage& i) { return i.name == name; }),
                 images.end());
}

// The pointer points into images, so it is invalidated when SetImage appends or RemoveImage
// erases.
const PackageImage* PackageSpec::Image(const std::string& name) const
{
    for (const PackageImage& image : images) {
        if (image.name == name) {
            return &image;
        }
    }
    return nullptr;
}

PackageSpec PackageFor(const std::string& profile)
{
    ApplianceVersion installed = InstalledVersion(profile);
    PackageSpec spec;
    spec.unique = installed.unique;
    spec.majorVersion = installed.major;
    spec.minorVersion = installed.minor;
    spec.buildPhase = installed.buildPhase;
    // One build above the installed one, e.g. 2150 becomes 2151.
    spec.buildNumber = installed.buildNumber + 1;
    // Sizes below every partition of the sim's flash profiles, none a whole
    // number of erase blocks.
    const std::map<std::string, size_t> sizes = {
        {"RedBoot.msys", 200000}, {"zImage", 1500000}, {"rd.bin", 3000000},
        {"AllLib.tgz", 1000000},  {"vendor", 12345},   {"tenvcfg", 100000},
    };
    for (const std::string& name : ImageFiles(profile)) {
        // sizes.at throws when ImageFiles names an image that is missing from the table above.
        spec.SetImage(name, sizes.at(name));
    }
    spec.rootFiles = {
        {"bin/busybox", ImageData("busybox", 150000)},
        {"etc.defaults/tenvinfo.conf", "unique=\"" + installed.unique + "\"\n"},
        {"lib/modules/dm-mod.ko", ImageData("dm-mod.ko", 20000)},
        {"sbin/lvm", ImageData("lvm", 30000)},
        {"usr/tenv/bin/spacetool", ImageData("spacetool", 10000)},
    };
    spec.packageFiles = {
        {"base.tpk", ImageData("base.tpk", 40000)},
        {"web.tpk", ImageData("web.tpk", 25000)},
    };
    spec.indexdbFiles = {{"indexdb/index.db", ImageData("index.db", 30000)}};
    return spec;
}

bool BuildPackage(const std::string& dir, const PackageSpec& spec)
{
    std::error_code ec;
    fs::path root(dir);
    // The directory was just removed, so create_directories returns false exactly when it could
    // not be made.
    fs::remove_all(root, ec);
    if (!fs::create_directories(root, ec)) {
        std::cerr << "package builder: cannot make " << dir << ": " << ec.message() << "\n";
        return false;
    }
    // Scratch space beside the package, so that nothing leaves its file system.
    fs::path scratch = root.parent_path() / (root.filename().string() + ".build");

    for (const PackageImage& image : spec.images) {
        if (!Write(root / image.name, image.data)) {
            return false;
        }
    }
    if (spec.checksumList) {
        std::vector<std::string> lines;
        std::string list;
        for (const PackageImage& image : spec.images) {
            // Fields of the list end at blanks: a name with one ("RedBoot
            // Config") cannot be listed.
            if (image.name.find_first_of(" \t") != std::string::npos) {
                continue;
            }
            // The lines are kept because the trailer is computed over all listed lines.
            lines.push_back(ChecksumListLine(image.name, image.data, SampleOffset(image)));
            list += lines.back() + "\n";
        }
        list += ChecksumListTrailer(lines) + "\n";
        if (!Write(root / "checksum.tenv", list)) {
            return false;
        }
    }

    // Each file is rounded up on its own: 40000 and 25000 bytes give 40 + 25 = 65 KB.
    int64_t packageKB = 0;
    if (spec.packages) {
        fs::create_directories(root / "packages", ec);
        for (const auto& [name, data] : spec.packageFiles) {
            if (!Write(root / "packages" / name, data)) {
                return false;
            }
            packageKB += KB(data.size());
        }
    }

    int64_t indexdbKB = 0;
    if (spec.indexdb) {
        fs::path tar = scratch.string() + ".indexdb.tar";
        if (!Tar(spec.indexdbFiles, scratch, tar.string()) ||
            !RunTool({"/bin/gzip", "-n", "-c", tar.string()}, (root / "indexdb.tgz").string())) {
            return false;
        }
        // The size is measured on the uncompressed tar, before it is removed.
        indexdbKB = KB(fs::file_size(tar, ec));
        fs::remove(tar, ec);
    }

    // The root archive carries the package's own version file; its size in
    // the version file is the archive's own, so it is measured with the sizes
    // the PackageSpec gives, and those do not depend on the archive.
    int64_t packageSize = spec.packageExtractSize >= 0 ? spec.packageExtractSize : packageKB;
    int64_t indexdbSize = spec.indexdbExtractSize >= 0 ? spec.indexdbExtractSize : indexdbKB;
    int64_t extractKB = 0;
    if (spec.rootArchive) {
        std::map<std::string, std::string> files = spec.rootFiles;
        // Without a fixed size, the first pass writes 0 as extractsize.
        int64_t guess = spec.extractSize >= 0 ? spec.extractSize : 0;
        fs::path tar = scratch.string() + ".root.tar";
        // The tar's size does not change with the digits of one number in a
        // small file (tar pads members to 512 bytes), so two passes settle it.
        for (int pass = 0; pass < 2; ++pass) {
            // With the size measured: pass one writes 0 and measures, say, 260 KB. Pass two writes
            // 260 and measures again; the tar size does not change, so it stays 260. A fixed
            // extractSize stops after one pass.
            files["etc.defaults/VERSION"] = VersionText(spec, guess, packageSize, indexdbSize);
            if (!Tar(files, scratch, tar.string())) {
                return false;
            }
            extractKB = KB(fs::file_size(tar, ec));
            if (spec.extractSize >= 0) {
                break;
            }
            guess = extractKB;
        }
        // The root tar is xz-compressed on one thread, under the name "hda1.tgz".
        bool ok = RunTool({"/usr/bin/xz", "-z", "-c", "-T1", tar.string()}, (root / "hda1.tgz").string());
        fs::remove(tar, ec);
        if (!ok) {
            return false;
        }
    }
    // Without a root archive and without a fixed size, extractsize is 0.
    int64_t extractSize = spec.extractSize >= 0 ? spec.extractSize : extractKB;

    // The top-level VERSION uses the second pass's measurement, which matches the value embedded
    // in the archive when the tar size was stable.
    if (!Write(root / "VERSION", VersionText(spec, extractSize, packageSize, indexdbSize))) {
        return false;
    }
    // The script and the updater program are only added when the spec names them.
    if (!spec.bootloaderScript.empty() && !Write(root / "uboot_do_upd.sh", spec.bootloaderScript)) {
        return false;
    }
    if (!spec.updaterProgram.empty()) {
        fs::copy_file(spec.updaterProgram, root / "updater", ec);
        if (ec) {
            std::cerr << "package builder: cannot copy " << spec.updaterProgram << ": " << ec.message() << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace qvxtest
