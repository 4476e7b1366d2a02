// The disk requests of the appliance's SATA drivers on whole "sd" disks,
// answered from a per-disk model, "ata/<name>" under the state folder
// (key=value lines; a disk without one answers EIO to everything):
//
//   model, serial, firmware   identify texts (words with their bytes swapped)
//   checksum                  good (default), bad, none: byte 510 0xA5 and 511
//                             making the sum 0, a wrong byte 511, no mark
//   packet                    1: a packet device (identify word 0 bit 15);
//                             IDENTIFY DEVICE (0xEC) is aborted with EIO
//   enabled                   0: S.M.A.R.T. reads fail with EIO until an
//                             enable command (0xD8), which writes enabled=1
//   power                     the power-mode byte CHECK POWER MODE answers
//   attrs                     attribute entries "ID:B0/B1/.../B5,ID:..." (raw
//                             bytes, missing ones 0) of the data block
//   thresholds                good (default) or bad: the threshold block's sum
//
// Requests (recorded with keys cmd, sector, features, count as decimal):
//   HDIO_GET_IDENTITY 0x030D  512 bytes of identity
//   HDIO_DRIVE_CMD    0x031F  args[0] command, [1] sector number, [2]
//                             features, [3] sector count, then 512 bytes of
//                             data for a count of 1; on return args[2] holds
//                             the sector-count register. No block: EINVAL
//   SCSI_IOCTL_SEND_COMMAND 1 (Marvell) two 32-bit lengths, both 540, then
//                             540 bytes: [0] 0x0C, [4] 6, [6] command,
//                             [7] sector number, [8] features, [9] count;
//                             data comes back from [6], the sector-count
//                             register at [9]. No block: EINVAL; another
//                             framing: EINVAL
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "../stand_in_state.h"
#include "kdouble.h"

namespace {

constexpr unsigned long kGetIdentity = 0x030D;
constexpr unsigned long kDriveCmd = 0x031F;
constexpr unsigned long kScsiSend = 1;
constexpr int kMvArea = 540;

// "/dev/sd" and letters only.
bool IsWholeSd(const char* path)
{
    if (strncmp(path, "/dev/sd", 7) != 0 || path[7] == '\0') {
        return false;
    }
    for (const char* p = path + 7; *p != '\0'; ++p) {
        if (*p < 'a' || *p > 'z') {
            return false;
        }
    }
    return true;
}

bool IsAtaRequest(const char* path, unsigned long request)
{
    return IsWholeSd(path) && (request == kGetIdentity || request == kDriveCmd || request == kScsiSend);
}

using Model = std::map<std::string, std::string>;

std::string ModelPath(const std::string& dev) { return kd_state_path("ata/" + dev.substr(5)); }

bool LoadModel(const std::string& dev, Model* m)
{
    FILE* fp = fopen(ModelPath(dev).c_str(), "re");
    if (fp == nullptr) {
        return false;
    }
    char line[1024];
    while (fgets(line, sizeof line, fp) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        if (char* eq = strchr(line, '=')) {
            *eq = '\0';
            (*m)[line] = eq + 1;
        }
    }
    fclose(fp);
    return true;
}

// Replaced whole: another process may be reading the disk's model.
void SaveModel(const std::string& dev, const Model& m)
{
    std::string text;
    for (const auto& [k, v] : m) {
        text += k + "=" + v + "\n";
    }
    qvxsim::StateReplace(ModelPath(dev), text);
}

std::string Get(const Model& m, const char* key, const char* def)
{
    auto it = m.find(key);
    return it == m.end() ? def : it->second;
}

// An identify text in words whose two bytes are swapped, blank-padded.
void PutIdText(unsigned char* block, int at, int len, const std::string& text)
{
    for (int i = 0; i < len; ++i) {
        char ch = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : ' ';
        block[at + (i ^ 1)] = static_cast<unsigned char>(ch);
    }
}

void SealChecksum(unsigned char* block, bool good)
{
    block[510] = 0xA5;
    unsigned sum = 0;
    for (int i = 0; i < 511; ++i) {
        sum += block[i];
    }
    block[511] = static_cast<unsigned char>(-sum + (good ? 0 : 1));
}

void Identity(const Model& m, bool packet, unsigned char* block)
{
    memset(block, 0, 512);
    if (packet) {
        block[1] = 0x85;  // word 0: ATAPI
    }
    PutIdText(block, 20, 20, Get(m, "serial", ""));
    PutIdText(block, 46, 8, Get(m, "firmware", ""));
    PutIdText(block, 54, 40, Get(m, "model", ""));
    std::string ck = Get(m, "checksum", "good");
    if (ck != "none") {
        SealChecksum(block, ck == "good");
    }
}

void SmartData(const Model& m, unsigned char* block)
{
    memset(block, 0, 512);
    block[0] = 0x10;
    std::string attrs = Get(m, "attrs", "");
    int slot = 0;
    for (size_t pos = 0; pos < attrs.size() && slot < 30;) {
        size_t end = attrs.find(',', pos);
        std::string one = attrs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? attrs.size() : end + 1;
        unsigned char* e = block + 2 + 12 * slot++;
        char* rest = nullptr;
        e[0] = static_cast<unsigned char>(strtol(one.c_str(), &rest, 0));
        e[1] = 0x23;
        e[3] = 100;
        e[4] = 100;
        for (int b = 0; b < 6 && rest != nullptr && (*rest == ':' || *rest == '/'); ++b) {
            e[5 + b] = static_cast<unsigned char>(strtol(rest + 1, &rest, 0));
        }
    }
    unsigned sum = 0;
    for (int i = 0; i < 511; ++i) {
        sum += block[i];
    }
    block[511] = static_cast<unsigned char>(-sum);
}

void Thresholds(const Model& m, unsigned char* block)
{
    memset(block, 0, 512);
    block[0] = 0x10;
    block[2] = 194;
    block[3] = 0;
    block[511] = static_cast<unsigned char>(-(0x10 + 194) + (Get(m, "thresholds", "good") == "good" ? 0 : 1));
}

long Fail(int e)
{
    errno = e;
    return -1;
}

// Runs one ATA command on the model: 0 with the data (512 bytes when the
// command has any) and the sector-count register, or an errno.
int Execute(const std::string& dev, Model& m, int cmd, int features, unsigned char* data, unsigned char* nsect)
{
    bool packet = Get(m, "packet", "0") == "1";
    switch (cmd) {
    case 0xEC:
        if (packet) {
            return EIO;
        }
        Identity(m, false, data);
        return 0;
    case 0xA1:
        if (!packet) {
            return EIO;
        }
        Identity(m, true, data);
        return 0;
    case 0xE5:
        *nsect = static_cast<unsigned char>(strtol(Get(m, "power", "255").c_str(), nullptr, 0));
        return 0;
    case 0xE0:
    case 0xE3:
        return 0;
    case 0xB0:
        if (features == 0xD8) {
            m["enabled"] = "1";
            SaveModel(dev, m);
            return 0;
        }
        if (Get(m, "enabled", "1") != "1") {
            return EIO;
        }
        if (features == 0xD0) {
            SmartData(m, data);
        } else if (features == 0xD1) {
            Thresholds(m, data);
        } else if (features == 0xD5) {
            memset(data, 0, 512);
        } else {
            return EIO;
        }
        return 0;
    default:
        return EIO;
    }
}

void SetRegs(KdCall& c, int cmd, int sector, int features, int count)
{
    c.Set("cmd", cmd);
    c.Set("sector", sector);
    c.Set("features", features);
    c.Set("count", count);
}

long AtaRequest(KdCall& c, int, unsigned long request, void* arg)
{
    c.request = request == kGetIdentity ? "HDIO_GET_IDENTITY"
                : request == kDriveCmd  ? "HDIO_DRIVE_CMD"
                                        : "SCSI_IOCTL_SEND_COMMAND";
    auto* p = static_cast<unsigned char*>(arg);
    int cmd = 0;
    int features = 0;
    unsigned char* data = nullptr;
    unsigned char* nsect = nullptr;
    if (p != nullptr && request == kDriveCmd) {
        SetRegs(c, p[0], p[1], p[2], p[3]);
        cmd = p[0];
        features = p[2];
        data = p + 4;
        nsect = p + 2;
        c.in = 4;
    } else if (p != nullptr && request == kScsiSend) {
        unsigned char* area = p + 8;
        c.Set("inlen", kd_get_le32(p));
        c.Set("outlen", kd_get_le32(p + 4));
        c.Set("b0", area[0]);
        c.Set("b4", area[4]);
        SetRegs(c, area[6], area[7], area[8], area[9]);
        c.in = 8 + kMvArea;
        if (kd_get_le32(p) != kMvArea || kd_get_le32(p + 4) != kMvArea || area[0] != 0x0C || area[4] != 6) {
            return Fail(EINVAL);
        }
        cmd = area[6];
        features = area[8];
        data = area + 6;
        nsect = area + 9;
    }
    if (int e = kd_fault(c)) {
        return Fail(e);
    }
    if (p == nullptr) {
        return Fail(EINVAL);
    }
    Model m;
    if (!LoadModel(c.path, &m)) {
        return Fail(EIO);
    }
    if (request == kGetIdentity) {
        Identity(m, Get(m, "packet", "0") == "1", p);
        c.out = 512;
        return 0;
    }
    unsigned char buf[512];
    unsigned char reg = 0;
    if (int e = Execute(c.path, m, cmd, features, buf, &reg)) {
        return Fail(e);
    }
    bool hasData = cmd == 0xEC || cmd == 0xA1 || (cmd == 0xB0 && features != 0xD8);
    if (hasData) {
        memcpy(data, buf, 512);
        c.out = 512;
    }
    if (cmd == 0xE5) {
        *nsect = reg;
        c.out = 1;
    }
    return 0;
}

__attribute__((constructor)) void Register() { kd_register_ioctl(IsAtaRequest, AtaRequest); }

}  // namespace
