// Update packages as a release writes them, for the updater's tests and the
// demo: "VERSION" with every key the updater reads, the image files of the
// appliance's image table, "checksum.tenv" over the images, the root archive
// "hda1.tgz" (xz-compressed tar), the directory "packages" and "indexdb.tgz".
//
//     qvxtest::PackageSpec spec = qvxtest::PackageFor(Profile());
//     spec.SetImage("zImage", 3 * 65536 + 1);
//     spec.buildNumber = 2150;                       // same build as installed
//     ASSERT_TRUE(qvxtest::BuildPackage("/volume1/upd@te", spec));
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvxtest {

// The installed system of a sim profile (sim/setup.d/00-base.sh).
struct ApplianceVersion {
    std::string unique;  // the model
    int major = 0;
    int minor = 0;
    int buildPhase = 0;
    int buildNumber = 0;
};
ApplianceVersion InstalledVersion(const std::string& profile);

// The image files a release carries for the profile, in image-table order:
// boot device "zImage", "rd.bin", "vendor"; a junior flash adds
// "RedBoot.msys"; other flash appliances also "AllLib.tgz" and "tenvcfg".
std::vector<std::string> ImageFiles(const std::string& profile);

// size bytes of image content, the same for the same name and size, and
// different from erased flash (0xFF) and from zeros.
std::string ImageData(const std::string& name, size_t size);

struct PackageImage {
    std::string name;
    std::string data;
};

struct PackageSpec {
    // "VERSION", written key="value" in this order: unique, majorversion,
    // minorversion, buildphase, buildnumber, extractsize, packageextractsize,
    // indexdbextractsize.
    std::string unique;
    int majorVersion = 0;
    int minorVersion = 0;
    int buildPhase = 0;
    int buildNumber = 0;
    // Sizes in KB; -1 writes the unpacked size of what the package holds
    // (the root archive's tar, the packages' files, the index database's tar).
    int64_t extractSize = -1;
    int64_t packageExtractSize = -1;
    int64_t indexdbExtractSize = -1;
    // Values written in place of the ones above, as given (any text); keys
    // that are not among them are appended.
    std::map<std::string, std::string> versionOverride;
    // Keys left out of "VERSION".
    std::vector<std::string> versionOmit;

    std::vector<PackageImage> images;
    // "checksum.tenv": one line per image (the sample at a position of its
    // own per file) and the trailer. Names with a blank cannot be listed
    // (the list's fields end at blanks) and are left out.
    bool checksumList = true;

    // Files of the root archive "hda1.tgz" (path inside -> content); the
    // builder adds "etc.defaults/VERSION", the package's own. No archive when
    // rootArchive is false.
    bool rootArchive = true;
    std::map<std::string, std::string> rootFiles;
    // The directory "packages" (name -> content).
    bool packages = true;
    std::map<std::string, std::string> packageFiles;
    // "indexdb.tgz": gzip-compressed tar of these files.
    bool indexdb = true;
    std::map<std::string, std::string> indexdbFiles;

    // "uboot_do_upd.sh" with this text when not empty.
    std::string bootloaderScript;
    // A program copied in as "updater" (the release runs its own), when set.
    std::string updaterProgram;

    // Puts an image of size bytes (ImageData) in place of one of that name,
    // or adds it at the end.
    void SetImage(const std::string& name, size_t size);
    void RemoveImage(const std::string& name);
    // The image of that name, or nullptr.
    const PackageImage* Image(const std::string& name) const;
};

// The next release for a profile: the installed model, version and build
// phase, build number one above the installed one, every image of
// ImageFiles(profile) at a size that fits its partition, a small root archive,
// two packages and an index database.
PackageSpec PackageFor(const std::string& profile);

// Writes the package into dir, which is emptied first (made when missing).
// false, with the reason on standard error, when something cannot be made.
bool BuildPackage(const std::string& dir, const PackageSpec& spec);

}  // namespace qvxtest
