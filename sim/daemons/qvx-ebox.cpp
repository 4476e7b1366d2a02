// The expansion units' port multipliers as the appliance's kernel shows them:
// a FUSE file system mounted on /sys/class/scsi_host that mirrors a state
// folder written by the tests and answers "tenv_pm_gpio" like the chips.
//
//   qvx-ebox MOUNTPOINT STATEDIR      (run by sim/setup.d/40-ebox.sh)
//
// STATEDIR/hostN/ (a folder per SCSI host) may hold:
//   tenv_pm_info   shown as MOUNTPOINT/hostN/tenv_pm_info; with it the host
//                  also shows tenv_pm_gpio
//   pins           the chip's pin registers, one "BANK=0xVALUE" line a bank
//                  (banks the file lacks read 0; a 9705 chip without a bank-16
//                  line reads 0x20 there: a fresh unit is switched on)
//   commands       every word written to tenv_pm_gpio, one "0x%x" line each
//   fail           words "open", "read", "write": those steps of tenv_pm_gpio
//                  fail with EIO
//
// The chips (the family comes from "deviceid" in tenv_pm_info):
//   3xxx  a write of b<<7 (b 1..7, nothing else set) selects bank b: the
//         next read gives "gpio=0x%x" of that register. Any other word is the
//         output word: bits 0-4 disk LEDs (bits 2-6 of bank 3, of bank 6 on a
//         chained KQT/KQTR/KPT), 0x20 and 0x400 fans (bank 4 bits 3 and 4),
//         0x800 and 0x1000 RAID-ready LED (bank 5 bits 2 and 3), 0x8000 power
//         button lock (bank 5 bit 4), 0x40 the power switch, 0x2000 the
//         buzzer mute. Power: bit 1 of banks 1, 3, 4 and 6 set while off.
//   9705  bits 10-14 address bank 16 + a, bits 8-9 strobe: 0x100 latches
//         the bank for the next read, 0x200 writes the low byte into it,
//         0x300 is idle. Bank 20 bit 4 is the power switch; bank 16 bit 5 is
//         set while on.
// The power switch of either family: a press shorter than a second switches
// an unit that is off on, a hold of five seconds or more switches it off.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>

#include "../stand_in_state.h"

namespace {

std::string gState;

const char kInfo[] = "tenv_pm_info";
const char kGpio[] = "tenv_pm_gpio";

enum class Family { None, K3xxx, K9705 };

struct Chip {
    ino_t folder = 0;  // the host folder this state belongs to
    unsigned int answer = 0;
    bool pressed = false;
    std::chrono::steady_clock::time_point pressedAt;
};
std::map<std::string, Chip> gChips;  // by host name

std::string ReadAll(const std::string& path, bool* ok = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    if (ok != nullptr) {
        *ok = static_cast<bool>(in);
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool IsDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(std::string s)
{
    const char* ws = " \t\r\n";
    s.erase(0, s.find_first_not_of(ws));
    s.erase(s.find_last_not_of(ws) + 1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
        s = s.substr(1, s.size() - 2);
    }
    return s;
}

std::string InfoKey(const std::string& host, const std::string& key)
{
    std::istringstream in(ReadAll(gState + "/" + host + "/" + kInfo));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && Trim(line.substr(0, eq)) == key) {
            return Trim(line.substr(eq + 1));
        }
    }
    return "";
}

Family FamilyOf(const std::string& host)
{
    std::string id = InfoKey(host, "deviceid");
    if (id.find("3726") != std::string::npos || id.find("3826") != std::string::npos) {
        return Family::K3xxx;
    }
    if (id.find("9705") != std::string::npos) {
        return Family::K9705;
    }
    return Family::None;
}

bool FailStep(const std::string& host, const char* step)
{
    std::istringstream in(ReadAll(gState + "/" + host + "/fail"));
    std::string word;
    while (in >> word) {
        if (word == step) {
            return true;
        }
    }
    return false;
}

using Pins = std::map<unsigned int, unsigned int>;

Pins LoadPins(const std::string& host, Family fam)
{
    Pins pins;
    if (fam == Family::K9705) {
        pins[16] = 0x20;
    }
    std::istringstream in(ReadAll(gState + "/" + host + "/pins"));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        pins[static_cast<unsigned>(strtoul(line.substr(0, eq).c_str(), nullptr, 0))] =
            static_cast<unsigned>(strtoul(line.substr(eq + 1).c_str(), nullptr, 0));
    }
    return pins;
}

void SavePins(const std::string& host, const Pins& pins)
{
    std::string text;
    for (const auto& [bank, value] : pins) {
        char line[64];
        snprintf(line, sizeof line, "%u=0x%x\n", bank, value);
        text += line;
    }
    qvxsim::StateReplace(gState + "/" + host + "/pins", text);
}

void SetBit(unsigned int& reg, unsigned int bit, bool on) { reg = on ? (reg | (1u << bit)) : (reg & ~(1u << bit)); }

// A host's chip: a fresh one when its folder is new (the appliance's reset
// removes the folders, and this file system outlives resets).
Chip& ChipOf(const std::string& host)
{
    struct stat st {};
    ino_t folder = stat((gState + "/" + host).c_str(), &st) == 0 ? st.st_ino : 0;
    Chip& chip = gChips[host];
    if (chip.folder != folder) {
        chip = Chip();
        chip.folder = folder;
    }
    return chip;
}

// The power switch: an edge of the switch output. Returns the new power
// state, or the old one when the press did not switch.
bool PowerSwitch(Chip& chip, bool level, bool powered)
{
    auto now = std::chrono::steady_clock::now();
    if (level && !chip.pressed) {
        chip.pressed = true;
        chip.pressedAt = now;
        return powered;
    }
    if (!level && chip.pressed) {
        chip.pressed = false;
        auto held = now - chip.pressedAt;
        if (!powered && held < std::chrono::seconds(1)) {
            return true;
        }
        if (powered && held >= std::chrono::seconds(5)) {
            return false;
        }
    }
    return powered;
}

void Command3xxx(const std::string& host, Chip& chip, unsigned int w)
{
    Pins pins = LoadPins(host, Family::K3xxx);
    if ((w & 0x380) != 0 && (w & ~0x380u) == 0) {
        chip.answer = pins[w >> 7];
        return;
    }
    std::string unique = InfoKey(host, "Unique");
    bool chained = InfoKey(host, "EMID") != "0";
    bool bank6 = chained && !unique.empty() &&
                 (std::string("KQTR").rfind(unique, 0) == 0 || std::string("KQT").rfind(unique, 0) == 0 ||
                  std::string("KPT").rfind(unique, 0) == 0);
    unsigned int& led = pins[bank6 ? 6 : 3];
    led = (led & ~0x7Cu) | ((w & 0x1F) << 2);
    SetBit(pins[4], 3, w & 0x20);
    SetBit(pins[4], 4, w & 0x400);
    SetBit(pins[5], 2, w & 0x800);
    SetBit(pins[5], 3, w & 0x1000);
    SetBit(pins[5], 4, w & 0x8000);
    bool powered = (pins[4] & 0x2) == 0;
    bool now = PowerSwitch(chip, w & 0x40, powered);
    if (now != powered) {
        for (unsigned bank : {1u, 3u, 4u, 6u}) {
            SetBit(pins[bank], 1, !now);
        }
    }
    SavePins(host, pins);
}

void Command9705(const std::string& host, Chip& chip, unsigned int w)
{
    unsigned int bank = 16 + ((w >> 10) & 0x1F);
    switch (w & 0x300) {
    case 0x100: {
        Pins pins = LoadPins(host, Family::K9705);
        chip.answer = pins[bank];
        break;
    }
    case 0x200: {
        Pins pins = LoadPins(host, Family::K9705);
        pins[bank] = w & 0xFF;
        if (bank == 20) {
            bool powered = (pins[16] & 0x20) != 0;
            SetBit(pins[16], 5, PowerSwitch(chip, w & 0x10, powered));
        }
        SavePins(host, pins);
        break;
    }
    default:
        break;
    }
}

// "/hostN/file" -> host and file; "/hostN" -> host only.
bool SplitPath(const char* path, std::string& host, std::string& file)
{
    std::string p(path);
    if (p.size() < 2 || p[0] != '/') {
        return false;
    }
    size_t slash = p.find('/', 1);
    host = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    file = slash == std::string::npos ? "" : p.substr(slash + 1);
    return file.find('/') == std::string::npos && IsDir(gState + "/" + host);
}

bool HasFile(const std::string& host, const std::string& file)
{
    return (file == kInfo || file == kGpio) && IsFile(gState + "/" + host + "/" + kInfo);
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*)
{
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    std::string host, file;
    if (!SplitPath(path, host, file)) {
        return -ENOENT;
    }
    if (file.empty()) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!HasFile(host, file)) {
        return -ENOENT;
    }
    // sysfs shows every attribute with a page's size.
    st->st_mode = S_IFREG | (file == kGpio ? 0644 : 0444);
    st->st_nlink = 1;
    st->st_size = 4096;
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags)
{
    fill(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    if (strcmp(path, "/") == 0) {
        DIR* d = opendir(gState.c_str());
        if (d == nullptr) {
            return 0;
        }
        while (struct dirent* e = readdir(d)) {
            if (e->d_name[0] != '.' && IsDir(gState + "/" + e->d_name)) {
                fill(buf, e->d_name, nullptr, 0, FUSE_FILL_DIR_PLUS);
            }
        }
        closedir(d);
        return 0;
    }
    std::string host, file;
    if (!SplitPath(path, host, file) || !file.empty()) {
        return -ENOENT;
    }
    if (HasFile(host, kInfo)) {
        fill(buf, kInfo, nullptr, 0, FUSE_FILL_DIR_PLUS);
        fill(buf, kGpio, nullptr, 0, FUSE_FILL_DIR_PLUS);
    }
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi)
{
    std::string host, file;
    if (!SplitPath(path, host, file) || !HasFile(host, file)) {
        return -ENOENT;
    }
    if (file == kInfo && (fi->flags & O_ACCMODE) != O_RDONLY) {
        return -EACCES;
    }
    if (file == kGpio && FailStep(host, "open")) {
        return -EIO;
    }
    fi->direct_io = 1;
    return 0;
}

int Read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info*)
{
    std::string host, file;
    if (!SplitPath(path, host, file) || !HasFile(host, file)) {
        return -ENOENT;
    }
    std::string text;
    if (file == kInfo) {
        text = ReadAll(gState + "/" + host + "/" + kInfo);
    } else {
        if (FailStep(host, "read")) {
            return -EIO;
        }
        char line[32];
        snprintf(line, sizeof line, "gpio=0x%x\n", ChipOf(host).answer);
        text = line;
    }
    if (off >= static_cast<off_t>(text.size())) {
        return 0;
    }
    size_t n = std::min(size, text.size() - static_cast<size_t>(off));
    memcpy(buf, text.data() + off, n);
    return static_cast<int>(n);
}

int Write(const char* path, const char* buf, size_t size, off_t, struct fuse_file_info*)
{
    std::string host, file;
    if (!SplitPath(path, host, file) || !HasFile(host, file) || file != kGpio) {
        return -EACCES;
    }
    if (FailStep(host, "write")) {
        return -EIO;
    }
    std::string text(buf, size);
    char* end = nullptr;
    errno = 0;
    unsigned long w = strtoul(text.c_str(), &end, 0);
    {
        std::ofstream log(gState + "/" + host + "/commands", std::ios::app);
        log << Trim(text) << "\n";
    }
    if (errno != 0 || end == text.c_str()) {
        return -EINVAL;
    }
    Chip& chip = ChipOf(host);
    switch (FamilyOf(host)) {
    case Family::K3xxx:
        Command3xxx(host, chip, static_cast<unsigned>(w));
        break;
    case Family::K9705:
        Command9705(host, chip, static_cast<unsigned>(w));
        break;
    case Family::None:
        break;
    }
    return static_cast<int>(size);
}

// A shell's "> file" truncates first.
int Truncate(const char* path, off_t, struct fuse_file_info*)
{
    std::string host, file;
    if (!SplitPath(path, host, file) || !HasFile(host, file)) {
        return -ENOENT;
    }
    return file == kGpio ? 0 : -EACCES;
}

void* Init(struct fuse_conn_info*, struct fuse_config* cfg)
{
    // Tests add hosts and change files at any time: nothing is cached.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: qvx-ebox MOUNTPOINT STATEDIR\n");
        return 2;
    }
    gState = argv[2];
    struct fuse_operations ops = {};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = Truncate;
    ops.init = Init;
    // Single-threaded: one command at a time, as on the chip's bus.
    char prog[] = "qvx-ebox";
    char single[] = "-s";
    char opt[] = "-o";
    char opts[] = "fsname=qvx-ebox,subtype=qvx-ebox,allow_other";
    char* args[] = {prog, single, opt, opts, argv[1], nullptr};
    return fuse_main(5, args, &ops, nullptr);
}
