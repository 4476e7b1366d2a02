/*
 * Feeds the appliance's LVM model by running the sim's writer tool with a verb and arguments, and
 * reads the model back from files under its state directory. Group, Pv and Volume write groups,
 * physical volumes and logical volumes. Volume can also back a volume with a loop device, kept in
 * loops_ so the devices last as long as the LvmSim object. AnswerPvs skips the model and sets
 * canned pvs output for exact argument strings, and MakeUuid derives repeatable made-up UUIDs from
 * a seed.
 */
#include "lvm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "appliance.h"

namespace qvxtest {
namespace {

const std::string kWriter = "/usr/tenv/bin/qvxsim-lvm";
const std::string kModel = "/.qvx-sim/state/lvm";

void Write(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), kWriter);
    ApplianceTest::RunChecked(argv);
}

std::string Vg(int vg) { return "vg" + std::to_string(vg); }

std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

}  // namespace

LvmSim::~LvmSim() = default;

void LvmSim::AnswerPvs(const std::vector<PvsLine>& lines)
{
    std::string labels, volumes, withUuid;
    for (const PvsLine& l : lines) {
        // The fourth label column is 1 when the PV has a group and 0 otherwise; the volume forms
        // end in an empty origin column.
        labels += "  " + l.dev + "|" + l.group + "|" + l.uuid + "|" + (l.group.empty() ? "0" : "1") + "\n";
        volumes += "  " + l.dev + ":" + l.group + ":" + l.volume + ":\n";
        withUuid += "  " + l.dev + ":" + l.group + ":" + l.uuid + ":" + l.volume + ":\n";
    }
    // One canned answer per argument string, so each must match exactly what the code under test
    // passes to pvs.
    ApplianceTest::SetToolAnswer("pvs", labels, 0, "--noheading -o pv_name,vg_name,vg_uuid,pv_count --separator |");
    ApplianceTest::SetToolAnswer("pvs", volumes, 0, "-o pv_name,vg_name,lv_name,origin --noheading --separator :");
    ApplianceTest::SetToolAnswer("pvs", withUuid, 0,
                                 "-o pv_name,vg_name,vg_uuid,lv_name,origin --noheading --separator :");
}

std::string LvmSim::MakeUuid(const std::string& seed)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A 64-bit linear congruential generator is seeded with the seed's std::hash, and each
    // character takes the state's high bits modulo the 62 letters and digits, giving 32 characters
    // in groups of 6-4-4-4-4-4-6.
    size_t h = std::hash<std::string>{}(seed);
    std::string out;
    for (int part : {6, 4, 4, 4, 4, 4, 6}) {
        if (!out.empty()) {
            out += '-';
        }
        for (int i = 0; i < part; ++i) {
            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
            out += kChars[(h >> 33) % (sizeof(kChars) - 1)];
        }
    }
    return out;
}

std::string LvmSim::Group(int vg, const std::vector<std::string>& pvs, uint64_t size, std::string uuid, uint64_t extent)
{
    if (uuid.empty()) {
        // The default UUID comes from "vgN", so calling Group again for the same vg gives the same
        // UUID.
        uuid = MakeUuid(Vg(vg));
    }
    // The group is written before its PVs are added to it.
    Write({"vg", Vg(vg), uuid, std::to_string(size), std::to_string(extent)});
    for (const std::string& pv : pvs) {
        Pv(pv, vg);
    }
    return uuid;
}

// vg 0 goes to the writer as "-", meaning no group.
void LvmSim::Pv(const std::string& dev, int vg) { Write({"pv", dev, vg == 0 ? "-" : Vg(vg)}); }

std::string LvmSim::Volume(int vg, const std::string& name, uint64_t size, bool device, std::string uuid,
                           const std::string& origin)
{
    if (uuid.empty()) {
        // The default seed "vgN/NAME" makes the UUID repeatable per group and volume.
        uuid = MakeUuid(Vg(vg) + "/" + name);
    }
    Write({"lv", Vg(vg), name, uuid, std::to_string(size), origin});
    if (device) {
        const std::string dir = "/dev/" + Vg(vg);
        // mkdir results are ignored, since the directories may already exist.
        mkdir(dir.c_str(), 0755);
        mkdir("/dev/mapper", 0755);
        mkdir("/tmp/.qvxsim-lvm", 0700);
        const std::string image = "/tmp/.qvxsim-lvm/" + Vg(vg) + "-" + name + ".img";
        auto loop = std::make_unique<LoopDevice>();
        // The image is sparse, so a large volume costs little disk space; Attach makes the
        // /dev/vgN/NAME node.
        if (MakeImage(image, size) && loop->Attach(image, dir + "/" + name)) {
            // The image's name can go now: the loop device keeps the file.
            unlink(image.c_str());
            const std::string mapper = "/dev/mapper/" + Vg(vg) + "-" + name;
            struct stat st;
            // The mapper path becomes a second block node with the loop device's own number, so
            // both names open the same device.
            unlink(mapper.c_str());
            if (stat(loop->LoopPath().c_str(), &st) != 0 || mknod(mapper.c_str(), S_IFBLK | 0660, st.st_rdev) != 0) {
                ADD_FAILURE() << "cannot make " << mapper;
            }
            // Kept only on success; otherwise the unique_ptr destroys the LoopDevice here, and
            // MakeImage or Attach has already added a test failure.
            loops_.push_back(std::move(loop));
        }
    }
    return uuid;
}

bool LvmSim::GroupExists(int vg) { return ApplianceTest::PathExists(kModel + "/vg/" + Vg(vg)); }

bool LvmSim::VolumeExists(int vg, const std::string& name)
{
    return ApplianceTest::PathExists(kModel + "/vg/" + Vg(vg) + "/lv/" + name);
}

std::vector<std::string> LvmSim::Pvs()
{
    std::vector<std::string> out;
    std::string text = ApplianceTest::ReadFile(kModel + "/pvs");
    // Splits on newlines: a final newline adds no empty entry, but a blank line inside does, e.g.
    // "a\n\nb" gives "a", "", "b".
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string LvmSim::DmTable(const std::string& name)
{
    return ApplianceTest::ReadFile(kModel + "/dm/" + name + "/table");
}

std::string LvmSim::DmState(const std::string& name)
{
    // Trailing newlines are stripped so the state compares equal to "active" or "suspended".
    return Trimmed(ApplianceTest::ReadFile(kModel + "/dm/" + name + "/state"));
}

}  // namespace qvxtest
