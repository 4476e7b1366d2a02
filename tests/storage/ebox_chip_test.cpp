// Chip handles: which operations each family, place and model gets, and the
// command words the operations send to the simulated chips.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/err.h"
#include "ebox.h"
#include "kdouble.h"
#include "storage/ebox.h"

namespace {

using qvxtest::EBoxSim;
using qvxtest::KDouble;
using Words = std::vector<unsigned>;

// The trailing slash matters because the handle's file paths are this text with a file name
// appended. Host 3 gives "/sys/class/scsi_host/host3/" and then ".../host3/tenv_pm_gpio", as the
// first test checks.
std::string HostPath(int host) { return "/sys/class/scsi_host/host" + std::to_string(host) + "/"; }

// The slots of a handle as a text of '1' (filled) and '.' (empty), slot 0 first.
std::string Slots(const EBOX_HANDLE& h)
{
    // The order of this array fixes each slot's index and must stay in step with the numbers used
    // in SlotText specs. Slot 1 is Reserved1, which no case in this file expects to be filled.
    const bool filled[28] = {h.GpioAddrGet != nullptr,
                             h.Reserved1 != nullptr,
                             h.ReadGpio != nullptr,
                             h.WriteGpio != nullptr,
                             h.IsPowerOn != nullptr,
                             h.WhichFanErr != nullptr,
                             h.FanSpeedGet != nullptr,
                             h.ModelNameGet != nullptr,
                             h.PowerControl != nullptr,
                             h.LedRaidReadyControl != nullptr,
                             h.LedDiskStatusControl != nullptr,
                             h.LedDiskStatusAllControl != nullptr,
                             h.FanControl != nullptr,
                             h.VendorIdGet != nullptr,
                             h.DeviceIdGet != nullptr,
                             h.RedundantPowerStatGet != nullptr,
                             h.DeviceListGet != nullptr,
                             h.ErrorProcessGet != nullptr,
                             h.HasDeviceList != nullptr,
                             h.MaxDiskGet != nullptr,
                             h.FanCountGet != nullptr,
                             h.Wait != nullptr,
                             h.Signal != nullptr,
                             h.PsuBuzzerMute != nullptr,
                             h.PowerBtnDisableSet != nullptr,
                             h.IsPowerBtnDisabled != nullptr,
                             h.IsSupportPowerBtnDisable != nullptr,
                             h.SwitchModeGet != nullptr};
    std::string s;
    for (bool f : filled) {
        s += f ? '1' : '.';
    }
    return s;
}

// "0,2-4" as Slots() shows it.
std::string SlotText(const std::string& spec)
{
    // Starts from 28 empty slots, so an empty spec yields all dots; that is how the cases write a
    // host whose handle gets no operations. Every index in a spec must lie in 0..27.
    std::string s(28, '.');
    size_t at = 0;
    while (at < spec.size()) {
        size_t end = spec.find(',', at);
        // With no further comma the item runs to the end of the spec. "2-4" splits at the dash
        // into first 2 and last 4, while "7" gives first and last both 7, so "0,2-4" marks slots
        // 0, 2, 3 and 4.
        std::string item = spec.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t dash = item.find('-');
        int first = std::stoi(item.substr(0, dash));
        int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
        for (int i = first; i <= last; ++i) {
            s[i] = '1';
        }
        at = end == std::string::npos ? spec.size() : end + 1;
    }
    return s;
}

class EBoxChipTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        KDouble::Clear();
        // KDouble::Clear and SetSupportWord(1) run before any handle is made, so every test starts
        // from the same simulator state.
        EBoxSim::SetSupportWord(1);
        // calloc leaves every slot null, so a slot the getter never touches reads as empty rather
        // than as garbage. TearDown frees the handle, so h_ must not outlive the test.
        h_ = static_cast<EBOX_HANDLE*>(calloc(1, sizeof(EBOX_HANDLE)));
    }
    void TearDown() override { free(h_); }

    // A port multiplier on host N and its chip handle in h_.
    void Chip(int host, const std::string& deviceId, const std::string& emid, const std::string& unique)
    {
        EBoxSim::AddHost(host, EBoxSim::Info(deviceId, emid, unique, "/dev/sda,/dev/sdb"));
        // An ASSERT_EQ inside a void helper returns only from the helper when it fails; the
        // calling test carries on with h_ as the failed call left it.
        ASSERT_EQ(1, TENVEBoxHandleGet(HostPath(host).c_str(), h_, host));
        // Sent reads host_, so after a second Chip call only the words of the latest host are
        // seen.
        host_ = host;
    }

    // Reading clears the recorded words, so each call yields only the words since the previous
    // call. A bare Sent() call drops words left over from setup or from earlier reads.
    Words Sent()
    {
        Words w = EBoxSim::Commands(host_);
        EBoxSim::ClearCommands(host_);
        return w;
    }

    EBOX_HANDLE* h_ = nullptr;
    int host_ = 0;
};

TEST_F(EBoxChipTest, SlotsByFamilyPlaceAndModel)
{
    const char* kHead3xxx = "0,2-14,16-22";
    const char* kButtons = "0,2-14,16-22,24,25,27";
    const struct {
        const char* deviceId;
        const char* emid;
        const char* unique;
        const char* slots;
    } cases[] = {
        {"3726", "0", "KQT", "0,2-23"},
        {"3826", "0", "KQTR", "0,2-23"},
        {"3726", "0", "KPT", "0,2-23"},
        {"3726", "0", "KPLB", kButtons},
        {"3726", "0", "KPS", kButtons},
        {"3726", "0", "KPLA", kHead3xxx},
        {"3726", "0", "KQMA", kHead3xxx},
        {"3726", "2", "KPT", "0,2-4,7,10,11,13,14,16-19,21,22"},
        {"3726", "1", "KQTR", "0,2-4,7,10,11,13,14,16-19,21,22"},
        {"3726", "1", "KPLA", ""},
        {"9705", "0", "KQMB", kButtons},
        {"9705", "1", "KQMB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deviceId) + " EMID " + c.emid + " " + c.unique);
        EBoxSim::AddHost(3, EBoxSim::Info(c.deviceId, c.emid, c.unique, "/dev/sdc"));
        // Filling the handle with 0xA5 first makes every slot non-null. The expected dots then
        // prove that the getter itself clears the slots it does not fill, and that hostNo, the
        // paths and pNext are written rather than inherited from calloc.
        memset(h_, 0xA5, sizeof *h_);
        ASSERT_EQ(1, TENVEBoxHandleGet(HostPath(3).c_str(), h_, 3));
        EXPECT_EQ(SlotText(c.slots), Slots(*h_));
        EXPECT_EQ(3, h_->hostNo);
        EXPECT_STREQ("/sys/class/scsi_host/host3/tenv_pm_gpio", h_->szGpioPath);
        EXPECT_STREQ("/sys/class/scsi_host/host3/tenv_pm_info", h_->szInfoPath);
        EXPECT_GE(h_->semId, 0);
        EXPECT_EQ(nullptr, h_->pNext);
    }

    // The sampling fan check serves the multi-fan models, the single-fan
    // form the others.
    EBOX_HANDLE* other = static_cast<EBOX_HANDLE*>(calloc(1, sizeof(EBOX_HANDLE)));
    // Compares function pointers only: two models share a fan check exactly when the getter stores
    // the same function in WhichFanErr. KQT and KPLB must match, and KPS and KQM must match each
    // other but not KQT.
    auto fanCheck = [&](const char* unique) {
        EBoxSim::AddHost(4, EBoxSim::Info("3726", "0", unique, "/dev/sdd"));
        EXPECT_EQ(1, TENVEBoxHandleGet(HostPath(4).c_str(), other, 4));
        return other->WhichFanErr;
    };
    auto sampling = fanCheck("KQT");
    EXPECT_EQ(sampling, fanCheck("KPLB"));
    EXPECT_NE(sampling, fanCheck("KPS"));
    EXPECT_EQ(fanCheck("KPS"), fanCheck("KQM"));
    free(other);
}

TEST_F(EBoxChipTest, HostsWithoutAKnownChip)
{
    const struct {
        const char* info;
    } cases[] = {
        {"deviceid=1234\nEMID=0\nUnique=KPLA\ntenv_device_list=/dev/sda\n"},
        {"deviceid=3726\nEMID=0\nUnique=KPLA\n"},                     // no disks
        {"deviceid=3726\nUnique=KPLA\ntenv_device_list=/dev/sda\n"},  // no EMID
        {"deviceid=3726\nEMID=0\ntenv_device_list=/dev/sda\n"},       // no Unique
    };
    for (const auto& c : cases) {
        EBoxSim::AddHost(3, c.info);
        // Each text lacks one requirement: a known device id, a disk list, an EMID or a Unique.
        // Each must make the getter return 0.
        EXPECT_EQ(0, TENVEBoxHandleGet(HostPath(3).c_str(), h_, 3)) << c.info;
    }
    // AddHost(3) with no info argument, and host 9 that was never added, must both be refused as
    // well.
    EBoxSim::AddHost(3);
    EXPECT_EQ(0, TENVEBoxHandleGet(HostPath(3).c_str(), h_, 3));
    EXPECT_EQ(0, TENVEBoxHandleGet(HostPath(9).c_str(), h_, 9));
}

TEST_F(EBoxChipTest, ModelsDisksAndFans)
{
    const struct {
        const char* deviceId;
        const char* unique;
        const char* name;
        int disks;
        int fans;
    } cases[] = {
        {"3726", "KQMA", "Tenvarix-KQMA", 4, 1}, {"3726", "KQM", "Tenvarix-KQM", 4, 1},
        {"3726", "KPLA", "Tenvarix-KPLA", 5, 1}, {"3826", "KPLB", "Tenvarix-KPLB", 5, 2},
        {"3726", "KPL", "Tenvarix-KPL", 5, 1},   {"3726", "KPT", "Tenvarix-KPT", 3, 4},
        {"3726", "KQTR", "Tenvarix-KQTR", 3, 4}, {"3726", "KQT", "Tenvarix-KQT", 3, 4},
        {"3726", "KPS", "Tenvarix-KPS", 2, 1},   {"9705", "KQMB", "Tenvarix-KQMB", 4, 3},
        {"3726", "KQMB", "Unknown", -1, -1},     {"9705", "KPLA", "Unknown", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.deviceId) + " " + c.unique);
        Chip(3, c.deviceId, "0", c.unique);
        EXPECT_STREQ(c.name, h_->ModelNameGet(h_));
        EXPECT_EQ(c.disks, h_->MaxDiskGet(h_));
        EXPECT_EQ(c.fans, h_->FanCountGet(h_));
        // The name-based lookups must agree with the handle's own counts, including -1 for
        // "Unknown".
        EXPECT_EQ(c.disks, TENVEBoxDiskCountPerPM(c.name));
        EXPECT_EQ(c.fans, TENVEBoxFanCountGet(c.name));
    }
    // None of the name, disk or fan queries may send a command word.
    EXPECT_TRUE(Sent().empty());
}

// ---- 3xxx -------------------------------------------------------------------

// A bank is read by writing bank << 7 and reading "gpio"; the output word goes
// out as it is.
TEST_F(EBoxChipTest, Pins3xxx)
{
    Chip(5, "3726", "0", "KPLA");
    EBoxSim::SetPin(5, 3, 0x5C);
    EBoxSim::SetPin(5, 6, 0x3);
    unsigned w = 0;
    // GpioAddrGet only computes the word bank << 7, so bank 6 gives 6 × 128 = 0x300, and nothing
    // is sent.
    EXPECT_EQ(0x300u, h_->GpioAddrGet(h_, 6));
    ASSERT_EQ(1, h_->ReadGpio(h_, 3, &w));
    EXPECT_EQ(0x5Cu, w);
    ASSERT_EQ(1, TENVEBoxGpioInfoGet(6, h_, &w, 1));
    EXPECT_EQ(0x3u, w);
    EXPECT_EQ(1, TENVEBoxGpioInfoSet(h_, 0x803, 1));
    // The words come in call order: 0x180 (3 << 7) from ReadGpio, 0x300 from the bank 6 read, and
    // 0x803 passed through unchanged by GpioInfoSet.
    EXPECT_EQ((Words{0x180, 0x300, 0x803}), Sent());

    // Bank 0 is refused before anything is written, and the refusal sets TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(0, TENVEBoxGpioInfoGet(0, h_, &w, 1));
    EXPECT_EQ(0, h_->ReadGpio(h_, 0, &w));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    EXPECT_TRUE(Sent().empty());

    // Each step is made to fail in turn, and the code is reset first, so each pass proves that the
    // failing step itself sets TLIBC_ERR_CHILD. The "open" failure is still in force when
    // WriteGpio runs below.
    for (const char* step : {"write", "read", "open"}) {
        EBoxSim::FailGpio(5, step);
        TLIBCErrSetCode(0);
        EXPECT_EQ(0, TENVEBoxGpioInfoGet(3, h_, &w, 1)) << step;
        EXPECT_EQ(TLIBC_ERR_CHILD, TLIBCErrGet()) << step;
    }
    EXPECT_NE(std::string::npos, SyslogText().find("Read GPIO fail"));
    TLIBCErrSetCode(0);
    EXPECT_EQ(0, h_->WriteGpio(h_, 0x1));
    EXPECT_EQ(TLIBC_ERR_CHILD, TLIBCErrGet());
}

// Every control rebuilds the output word from banks 3, 4 and 5 and writes it
// back changed. Start: disks 0 and 1 lit (bank 3), fan 0x20 (bank 4 bit 3),
// RAID-ready 0x800 (bank 5 bit 2): output word 0x823.
TEST_F(EBoxChipTest, Controls3xxx)
{
    Chip(5, "3726", "0", "KPLA");
    using Op = int (*)(EBOX_HANDLE*);
    const struct {
        const char* what;
        Op op;
        unsigned word;
    } cases[] = {
        {"fan 1", [](EBOX_HANDLE* h) { return h->FanControl(h, 1); }, 0xC23},
        {"fan 3", [](EBOX_HANDLE* h) { return h->FanControl(h, 3); }, 0xC03},
        {"fan 5", [](EBOX_HANDLE* h) { return h->FanControl(h, 5); }, 0x823},
        {"fan 9", [](EBOX_HANDLE* h) { return h->FanControl(h, 9); }, 0x803},
        {"all disks on", [](EBOX_HANDLE* h) { return h->LedDiskStatusAllControl(h, 4); }, 0x83F},
        {"all disks off", [](EBOX_HANDLE* h) { return h->LedDiskStatusAllControl(h, 3); }, 0x820},
        {"disk 4 on", [](EBOX_HANDLE* h) { return h->LedDiskStatusControl(h, 4, 4); }, 0x833},
        {"disk 0 off", [](EBOX_HANDLE* h) { return h->LedDiskStatusControl(h, 3, 0); }, 0x822},
        {"raid 2", [](EBOX_HANDLE* h) { return h->LedRaidReadyControl(h, 2); }, 0x1023},
        {"raid 0", [](EBOX_HANDLE* h) { return h->LedRaidReadyControl(h, 0); }, 0x023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EBoxSim::SetPin(5, 3, 0x0C);
        EBoxSim::SetPin(5, 4, 0x08);
        EBoxSim::SetPin(5, 5, 0x04);
        // Drops any words left over from Chip or from the previous case.
        Sent();
        EXPECT_EQ(1, c.op(h_));
        // Banks 3, 4 and 5 are read first (0x180, 0x200, 0x280), then one output word is written.
        // For "fan 3" the start word 0x823 gains 0x400 and loses 0x20, giving 0xC03. For "disk 4
        // on" bit 4 (0x10) is added, giving 0x833.
        EXPECT_EQ((Words{0x180, 0x200, 0x280, c.word}), Sent());
    }

    // Kinds the chip does not know, and a disk beyond the chip's 5 slots.
    EXPECT_EQ(0, h_->FanControl(h_, 10));
    // These calls are refused before any bank is read, as the empty Sent() below shows. Disk index
    // 5 lies past KPLA's five disks, 0 to 4.
    EXPECT_EQ(0, h_->LedDiskStatusAllControl(h_, 5));
    EXPECT_EQ(0, h_->LedDiskStatusControl(h_, 2, 1));
    EXPECT_EQ(0, h_->LedRaidReadyControl(h_, 3));
    EXPECT_EQ(0, h_->LedDiskStatusControl(h_, 4, 5));
    EXPECT_TRUE(Sent().empty());
    std::string log = SyslogText();
    EXPECT_NE(std::string::npos, log.find("Unsupport fan control"));
    EXPECT_NE(std::string::npos, log.find("Unsupport disk status led control"));
    EXPECT_NE(std::string::npos, log.find("Unsupport raid ready led control"));

    // A unit that is off takes no output word.
    EBoxSim::SetPin(5, 3, 0x2);
    // With bank 3 at 0x2 the call stops after reading bank 3 and returns 0, so no other read and
    // no output word goes out.
    EXPECT_EQ(0, h_->FanControl(h_, 1));
    EXPECT_EQ(Words{0x180}, Sent());
}

TEST_F(EBoxChipTest, Inputs3xxx)
{
    Chip(5, "3726", "0", "KQT");
    const struct {
        unsigned bank4;
        int speed;
        int supplies;
        int flags;
        int on;
    } cases[] = {
        {0x00, 6, 0, 0, 1}, {0x08, 4, 0, 0, 1}, {0x09, 1, 0, 0, 1},
        {0x02, 1, 0, 0, 0}, {0x60, 6, 2, 3, 1}, {0x40, 6, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank4);
        EBoxSim::SetPin(5, 4, c.bank4);
        int flags = -1;
        // Traces: bank 4 at 0x00 gives speed 6, and bit 3 (0x08) gives 4. Either 0x09 or the off
        // bit 0x02 gives 1. 0x60 reports two supplies with flags 3, and 0x40 reports one supply
        // with flags 2. Each of the three queries reads bank 4 once.
        EXPECT_EQ(c.speed, h_->FanSpeedGet(h_));
        EXPECT_EQ(c.supplies, h_->RedundantPowerStatGet(h_, &flags));
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.on, h_->IsPowerOn(h_, nullptr));
        EXPECT_EQ((Words{0x200, 0x200, 0x200}), Sent());
    }
    unsigned given = 0x2;
    // A supplied word replaces the read, so 0x2 yields 0 and nothing is sent.
    EXPECT_EQ(0, h_->IsPowerOn(h_, &given));
    EXPECT_TRUE(Sent().empty());
}

// The buzzer is muted by a pulse of 0x2000 on the rebuilt output word.
TEST_F(EBoxChipTest, BuzzerMute3xxx)
{
    Chip(5, "3726", "0", "KQTR");
    EBoxSim::SetPin(5, 3, 0x10);
    EXPECT_EQ(1, h_->PsuBuzzerMute(h_));
    // Bank 3 at 0x10 rebuilds to output word 0x4. After the three bank reads, the mute writes that
    // word, then the word with 0x2000 added, then the plain word again.
    EXPECT_EQ((Words{0x180, 0x200, 0x280, 0x4, 0x2004, 0x4}), Sent());
}

TEST_F(EBoxChipTest, PowerButton3xxx)
{
    Chip(5, "3726", "0", "KPLB");
    EBoxSim::SetPin(5, 5, 0x20);
    // Bank 5 at 0x20 reads as unlocked with switch mode 1, and each query reads bank 5 once.
    EXPECT_EQ(0, h_->IsPowerBtnDisabled(h_));
    EXPECT_EQ(1, h_->SwitchModeGet(h_));
    EXPECT_EQ((Words{0x280, 0x280}), Sent());

    EXPECT_EQ(1, h_->PowerBtnDisableSet(h_, 1));
    // Locking first reads bank 5 to learn the current state. It then rebuilds the output word from
    // banks 3, 4 and 5 and writes it with 0x8000 set.
    EXPECT_EQ((Words{0x280, 0x180, 0x200, 0x280, 0x8000}), Sent());
    EXPECT_EQ(1, h_->IsPowerBtnDisabled(h_));
    // Already locked: nothing written.
    EXPECT_EQ(1, h_->PowerBtnDisableSet(h_, 7));
    // The first 0x280 is the IsPowerBtnDisabled read above. The second is the Set call's state
    // check; the request 7 finds the button already locked, so nothing is written.
    EXPECT_EQ((Words{0x280, 0x280}), Sent());
    EXPECT_EQ(1, h_->PowerBtnDisableSet(h_, 0));
    // Unlocking takes the same path with 0x8000 clear, so the written word is 0x0.
    EXPECT_EQ((Words{0x280, 0x180, 0x200, 0x280, 0x0}), Sent());
    EXPECT_EQ(0, h_->IsPowerBtnDisabled(h_));
}

// Fan faults: three samples 100 ms apart. The single-fan form looks at bit 0
// of bank 4; the sampling form at one bit per fan from bit 2 of bank 6 (KQT
// models) or bank 1, with the KQT boards' fans 0 and 2 swapped.
TEST_F(EBoxChipTest, FanFaults3xxx)
{
    Chip(5, "3726", "0", "KPLA");
    EBoxSim::SetPin(5, 4, 0x1);
    // In the single-fan form, bank 4 bit 0 reports a fault as 1 after a single read.
    EXPECT_EQ(1, h_->WhichFanErr(h_, nullptr));
    EXPECT_EQ(Words{0x200}, Sent());
    EBoxSim::SetPin(5, 4, 0x3);  // off: a fault bit means nothing
    // Bit 1 marks the unit off, so the fault bit is ignored and 0 comes back, yet three reads are
    // expected.
    EXPECT_EQ(0, h_->WhichFanErr(h_, nullptr));
    EXPECT_EQ((Words{0x200, 0x200, 0x200}), Sent());
    EBoxSim::FailGpio(5, "read");
    EXPECT_EQ(-1, h_->WhichFanErr(h_, nullptr));
    EBoxSim::FailGpio(5, "");

    const struct {
        const char* unique;
        unsigned bank;
        unsigned value;
        int mask;
    } cases[] = {
        {"KQT", 6, 0x04, 0x4},  {"KQTR", 6, 0x10, 0x1}, {"KQT", 6, 0x28, 0xA}, {"KPT", 6, 0x04, 0x1},
        {"KPLB", 1, 0x0C, 0x3}, {"KPLB", 1, 0x30, 0x0}, {"KPT", 6, 0x06, 0x0},  // off
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unique) + " " + std::to_string(c.value));
        Chip(6, "3726", "0", c.unique);
        EBoxSim::SetPin(6, c.bank, c.value);
        // Traces: KQT bank 6 at 0x04 is bit 2, fan 0, which is swapped to fan 2, giving mask 0x4.
        // KQTR at 0x10 is fan 2, swapped to fan 0, giving mask 0x1. KPT at 0x04 stays fan 0. KPLB
        // at 0x30 (fans 2 and 3) gives 0, and KPLB counts two fans.
        EXPECT_EQ(c.mask, h_->WhichFanErr(h_, nullptr));
        Words reads = Sent();
        // A sample with bit 1 set (unit off) ends the check after one read with mask 0. Otherwise
        // three samples are read, each from the case's bank.
        EXPECT_EQ(c.mask == 0 && (c.value & 2) ? 1u : 3u, reads.size());
        EXPECT_EQ(c.bank << 7, reads.at(0));
    }
}

// Switching off holds the switch for 7 s (this test pays it once); switching
// on is a 5 ms press; a unit already in the wanted state is left alone.
TEST_F(EBoxChipTest, PowerControl3xxx)
{
    Chip(5, "3726", "0", "KPLA");
    // The unit starts on, so asking for on returns 0 after a single bank 4 read.
    EXPECT_EQ(0, h_->PowerControl(h_, 1));
    EXPECT_EQ(Words{0x200}, Sent());

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, h_->PowerControl(h_, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    // Switching off reads bank 4, presses with 0x40 and releases with 0x0. Switching on below
    // sends the same three words; only the hold time differs.
    EXPECT_EQ((Words{0x200, 0x40, 0x0}), Sent());
    EXPECT_EQ(0, h_->IsPowerOn(h_, nullptr));
    // Drops the bank 4 read made by IsPowerOn.
    Sent();

    EXPECT_EQ(1, h_->PowerControl(h_, 1));
    EXPECT_EQ((Words{0x200, 0x40, 0x0}), Sent());
    EXPECT_EQ(1, h_->IsPowerOn(h_, nullptr));
}

// While the kernel handles an error on the chip, the operations answer at
// once and no pin is touched; an unreadable state fails them.
TEST_F(EBoxChipTest, ErrorHandlingState)
{
    for (const char* dev : {"3726", "9705"}) {
        SCOPED_TRACE(dev);
        Chip(5, dev, "0", dev[0] == '3' ? "KPLB" : "KQMB");
        EBoxSim::SetInfoKey(5, "error_handle", "yes");
        int flag = 0;
        // With error_handle at "yes", each call here answers from fixed values and sends nothing:
        // power on, speed 6, no fan fault, controls reported done, locked reported 0, switch mode
        // -2, and counts of -1.
        EXPECT_EQ(1, h_->ErrorProcessGet(h_, &flag));
        EXPECT_EQ(1, flag);
        EXPECT_EQ(1, h_->IsPowerOn(h_, nullptr));
        EXPECT_EQ(6, h_->FanSpeedGet(h_));
        EXPECT_EQ(0, h_->WhichFanErr(h_, nullptr));
        EXPECT_EQ(1, h_->FanControl(h_, 1));
        EXPECT_EQ(1, h_->LedDiskStatusAllControl(h_, 4));
        EXPECT_EQ(1, h_->LedDiskStatusControl(h_, 4, 0));
        EXPECT_EQ(1, h_->LedRaidReadyControl(h_, 1));
        EXPECT_EQ(1, h_->PowerControl(h_, 0));
        EXPECT_EQ(1, h_->PowerBtnDisableSet(h_, 1));
        EXPECT_EQ(0, h_->IsPowerBtnDisabled(h_));
        EXPECT_EQ(-2, h_->SwitchModeGet(h_));
        EXPECT_EQ(-1, h_->MaxDiskGet(h_));
        EXPECT_EQ(-1, h_->FanCountGet(h_));
        EXPECT_TRUE(Sent().empty());
    }
    Chip(5, "3726", "0", "KQT");
    EBoxSim::SetInfoKey(5, "error_handle", "yes");
    int flags = 0;
    // For a KQT chip in this state, the supply query reports 2 supplies with flags 3, and the
    // buzzer mute returns 1 without sending.
    EXPECT_EQ(2, h_->RedundantPowerStatGet(h_, &flags));
    EXPECT_EQ(3, flags);
    EXPECT_EQ(1, h_->PsuBuzzerMute(h_));

    EBoxSim::SetInfoKey(5, "error_handle", "maybe");
    // "maybe" is not an accepted state. Queries return -1, FanControl returns 0, nothing is sent,
    // and the log names the value.
    EXPECT_EQ(-1, h_->IsPowerOn(h_, nullptr));
    EXPECT_EQ(0, h_->FanControl(h_, 1));
    EXPECT_EQ(-1, h_->RedundantPowerStatGet(h_, &flags));
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(std::string::npos, SyslogText().find("value of [error_handle] is [maybe]. Not right"));
}

TEST_F(EBoxChipTest, SwitchModeDuringErrorHandlingSetsCodeOn3xxx)
{
    Chip(5, "3726", "0", "KPS");
    EBoxSim::SetInfoKey(5, "error_handle", "yes");
    TLIBCErrSetCode(0);
    EXPECT_EQ(-2, h_->SwitchModeGet(h_));
    // On the 3xxx family the -2 answer also sets TLIBC_ERR_CHILD.
    EXPECT_EQ(TLIBC_ERR_CHILD, TLIBCErrGet());
}

// A chained KQT-type chip shows its LEDs and power state in bank 6.
TEST_F(EBoxChipTest, ChainedKqtUsesBank6)
{
    Chip(5, "3726", "1", "KQT");
    EBoxSim::SetPin(5, 6, 0x04);
    EXPECT_EQ(1, h_->LedDiskStatusControl(h_, 4, 2));
    // Bank 6 (0x300) is read in place of bank 3. Its 0x04 is disk 0, so lighting disk 2 gives the
    // output word 0x1 | 0x4 = 0x5.
    EXPECT_EQ((Words{0x300, 0x200, 0x280, 0x5}), Sent());
    // The written word shows up in bank 6 from bit 2 upward: disks 0 and 2 land at bits 2 and 4,
    // giving 0x14.
    EXPECT_EQ(0x14u, EBoxSim::Pin(5, 6) & 0x7C);
    unsigned w = 0;
    EXPECT_EQ(1, TENVEBox3xxxAllInputInfoGet(h_, &w));
    // Rebuilding the inputs from the banks gives the same 0x5 that was written.
    EXPECT_EQ(0x5u, w);
}

// ---- 9705 -------------------------------------------------------------------

TEST_F(EBoxChipTest, Pins9705)
{
    Chip(7, "9705", "0", "KQMB");
    const struct {
        unsigned bank;
        unsigned word;
    } addr[] = {{16, 0x0}, {18, 0x800}, {19, 0xC00}, {20, 0x1000}, {31, 0x3C00}, {15, 255}, {5, 255}, {32, 255}};
    for (const auto& a : addr) {
        // Banks 16 to 31 map to (bank − 16) << 10, so bank 18 gives 2 × 1024 = 0x800 and bank 31
        // gives 0x3C00. Banks outside that range give 255.
        EXPECT_EQ(a.word, h_->GpioAddrGet(h_, a.bank)) << a.bank;
    }
    // A read strobes the bank, reads "gpio" and goes back to idle; a write
    // strobes the word between two idles.
    EBoxSim::SetPin(7, 18, 0x15);
    unsigned w = 0;
    ASSERT_EQ(1, h_->ReadGpio(h_, 18, &w));
    EXPECT_EQ(0x15u, w);
    EXPECT_EQ(1, h_->WriteGpio(h_, 0x80A));
    // Idle carries 0x300. The bank 18 read drops 0x200 (0xB00 to 0x900) and returns to idle. The
    // write of 0x80A drops 0x100 (0xB0A to 0xA0A) and returns, after which bank 18 holds 0x0A.
    EXPECT_EQ((Words{0xB00, 0x900, 0xB00, 0xB0A, 0xA0A, 0xB0A}), Sent());
    EXPECT_EQ(0x0Au, EBoxSim::Pin(7, 18));

    TLIBCErrSetCode(0);
    // Bank 5 lies outside 16..31, so the read fails with an error code and sends nothing.
    EXPECT_EQ(0, h_->ReadGpio(h_, 5, &w));
    EXPECT_NE(0, TLIBCErrGet());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EBoxChipTest, Controls9705)
{
    Chip(7, "9705", "0", "KQMB");
    using Op = int (*)(EBOX_HANDLE*);
    const struct {
        const char* what;
        unsigned bank;
        unsigned before;
        Op op;
        unsigned after;
    } cases[] = {
        {"fan 1", 20, 0x2C, [](EBOX_HANDLE* h) { return h->FanControl(h, 1); }, 0x2F},
        {"fan 4", 20, 0x03, [](EBOX_HANDLE* h) { return h->FanControl(h, 4); }, 0x02},
        {"fan 5", 20, 0x00, [](EBOX_HANDLE* h) { return h->FanControl(h, 5); }, 0x01},
        {"fan 6", 20, 0x23, [](EBOX_HANDLE* h) { return h->FanControl(h, 6); }, 0x20},
        {"raid 1", 20, 0x0B, [](EBOX_HANDLE* h) { return h->LedRaidReadyControl(h, 1); }, 0x07},
        {"raid 2", 20, 0x07, [](EBOX_HANDLE* h) { return h->LedRaidReadyControl(h, 2); }, 0x0B},
        {"all on", 18, 0x20, [](EBOX_HANDLE* h) { return h->LedDiskStatusAllControl(h, 4); }, 0x3F},
        {"all off", 18, 0x3F, [](EBOX_HANDLE* h) { return h->LedDiskStatusAllControl(h, 3); }, 0x20},
        {"disk 2 on", 18, 0x01, [](EBOX_HANDLE* h) { return h->LedDiskStatusControl(h, 4, 2); }, 0x05},
        {"disk 0 off", 18, 0x05, [](EBOX_HANDLE* h) { return h->LedDiskStatusControl(h, 3, 0); }, 0x04},
        {"lock button", 20, 0x03, [](EBOX_HANDLE* h) { return h->PowerBtnDisableSet(h, 1); }, 0x23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EBoxSim::SetPin(7, c.bank, c.before);
        Sent();
        EXPECT_EQ(1, c.op(h_));
        // cmd is the bank's address word; bank 20 gives 4 << 10 = 0x1000.
        unsigned cmd = (c.bank - 16) << 10;
        Words sent = Sent();
        ASSERT_GE(sent.size(), 6u);
        // Only the last six words are compared: the bank's read strobe and the write of the new
        // value. Earlier words go unchecked.
        Words tail(sent.end() - 6, sent.end());
        EXPECT_EQ((Words{cmd | 0x300, cmd | 0x100, cmd | 0x300, cmd | 0x300 | c.after, cmd | 0x200 | c.after,
                         cmd | 0x300 | c.after}),
                  tail);
        // Traces: fan 1 sets bits 0 and 1 of bank 20 (0x2C to 0x2F), and fan 6 clears them (0x23
        // to 0x20). raid 1 and raid 2 trade bits 2 and 3 (0x0B and 0x07). Locking the button sets
        // bit 5 (0x03 to 0x23).
        EXPECT_EQ(c.after, EBoxSim::Pin(7, c.bank));
    }

    for (Op op : {+[](EBOX_HANDLE* h) { return h->FanControl(h, 0); },
                  +[](EBOX_HANDLE* h) { return h->LedRaidReadyControl(h, 3); },
                  +[](EBOX_HANDLE* h) { return h->LedDiskStatusAllControl(h, 2); },
                  +[](EBOX_HANDLE* h) { return h->LedDiskStatusControl(h, 1, 0); }}) {
        TLIBCErrSetCode(0);
        EXPECT_EQ(0, op(h_));
        // Each control refuses a kind outside its set with TLIBC_ERR_BAD_PARAM.
        EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    }
    // Disk index 4 lies past KQMB's four disks and is refused. Like the refusals above, it sends
    // nothing.
    EXPECT_EQ(0, h_->LedDiskStatusControl(h_, 4, 4));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EBoxChipTest, Inputs9705)
{
    Chip(7, "9705", "0", "KQMB");
    const struct {
        unsigned bank16;
        unsigned bank20;
        int on;
        int fans;
        int speed;
    } cases[] = {
        {0x20, 0x0, 1, 0, 6},   {0x20, 0x1, 1, 0, 5}, {0x20, 0x2, 1, 0, 4}, {0x20, 0x3, 1, 0, 1},
        {0x2D, 0x0, 1, 0x5, 1}, {0x08, 0x0, 0, 0, 1}, {0x06, 0x0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bank16) + " " + std::to_string(c.bank20));
        EBoxSim::SetPin(7, 16, c.bank16);
        EBoxSim::SetPin(7, 20, c.bank20);
        // In these cases, bank 16 values with 0x20 set count as on. The low two bits of bank 20
        // pick speed 6, 5, 4 or 1. Bank 16 at 0x2D reports fan mask 0x5 with speed 1.
        EXPECT_EQ(c.on, h_->IsPowerOn(h_, nullptr));
        EXPECT_EQ(c.fans, h_->WhichFanErr(h_, nullptr));
        EXPECT_EQ(c.speed, h_->FanSpeedGet(h_));
    }
    EBoxSim::SetPin(7, 19, 0x1);
    EBoxSim::SetPin(7, 20, 0x20);
    EXPECT_EQ(1, h_->SwitchModeGet(h_));
    EXPECT_EQ(1, h_->IsPowerBtnDisabled(h_));
    Sent();
    EXPECT_EQ(1, h_->PowerBtnDisableSet(h_, 1));
    // Bank 20 already shows the lock bit 0x20, so the Set call only strobes a read of bank 20 and
    // writes nothing.
    EXPECT_EQ((Words{0x1300, 0x1100, 0x1300}), Sent());
}

TEST_F(EBoxChipTest, PowerOn9705)
{
    Chip(7, "9705", "0", "KQMB");
    // The unit starts on, so asking for on returns 0.
    EXPECT_EQ(0, h_->PowerControl(h_, 1));
    Sent();
    EBoxSim::SetPin(7, 16, 0x0);
    EXPECT_EQ(1, h_->PowerControl(h_, 1));
    // After the bank 16 read finds the unit off, a press is written to bank 20 as 0x10 and
    // released as 0x00, each with the write strobe.
    EXPECT_EQ((Words{0x300, 0x100, 0x300, 0x1310, 0x1210, 0x1310, 0x1300, 0x1200, 0x1300}), Sent());
    EXPECT_EQ(1, h_->IsPowerOn(h_, nullptr));
}

}  // namespace
