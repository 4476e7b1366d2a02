// Expansion units: listing and merging the port multipliers, the unit
// sequence, locating a disk, unit-level dispatch and the host semaphores.
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "child_holder.h"
#include "core/err.h"
#include "ebox.h"
#include "kdouble.h"
#include "storage/ebox.h"

namespace {

using qvxtest::EBoxSim;
using qvxtest::KDouble;
using Words = std::vector<unsigned>;

std::vector<std::string> Items(const TLIBSZLIST* list)
{
    std::vector<std::string> items;
    for (int i = 0; list != nullptr && i < list->nItem; ++i) {
        items.emplace_back(TLIBCSzListGet(list, i));
    }
    return items;
}

std::vector<int> ChainHosts(const EBOX_HOST_INFO* unit)
{
    std::vector<int> hosts;
    for (const EBOX_HANDLE* c = unit->handle.pNext; c != nullptr; c = c->pNext) {
        hosts.push_back(c->hostNo);
    }
    return hosts;
}

std::string Disks(const std::string& first, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += (i ? ",/dev/" : "/dev/") + first.substr(0, first.size() - 1) + char(first.back() + i);
    }
    return s;
}

class EBoxUnitTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        KDouble::Clear();
        EBoxSim::SetSupportWord(1);
    }
    void TearDown() override { TENVEBoxHostInfoListFree(list_); }

    int Enum()
    {
        TENVEBoxHostInfoListFree(list_);
        list_ = nullptr;
        return TENVEBoxHostInfoEnum(&list_);
    }

    // A KQT unit on host 2 (3 disks) with a chained KQTR on host 4 (3 disks).
    EBOX_HOST_INFO* KqtUnit()
    {
        EBoxSim::AddHost(2, EBoxSim::Info("3726", "0", "KQT", Disks("sdf", 3), "2", "1"));
        EBoxSim::AddHost(4, EBoxSim::Info("3726", "1", "KQTR", Disks("sdi", 3), "2", "1"));
        EXPECT_EQ(1, Enum());
        EBoxSim::ClearCommands(2);
        EBoxSim::ClearCommands(4);
        return list_;
    }

    EBOX_HOST_INFO* list_ = nullptr;
};

// Heads become units in directory order; chained port multipliers join the
// head on the same eSATA host (else the same port) in EMID order; hosts
// without a usable chip are left out.
TEST_F(EBoxUnitTest, ListsAndMergesHosts)
{
    EBoxSim::AddHost(10, EBoxSim::Info("3726", "0", "KPLA", Disks("sda", 5), "1", "0"));
    EBoxSim::SetInfoKey(10, "deepsleep_support", "yes");
    EBoxSim::AddHost(2, EBoxSim::Info("3826", "0", "KQT", Disks("sdf", 3), "2", "1"));
    EBoxSim::AddHost(3, EBoxSim::Info("3726", "2", "KQT", Disks("sdl", 3), "2", "1"));
    EBoxSim::AddHost(4, EBoxSim::Info("3726", "1", "KQTR", Disks("sdi", 3), "2", "1"));
    EBoxSim::AddHost(1, EBoxSim::Info("3726", "3", "KPT", Disks("sdr", 2), "2", "5"));
    EBoxSim::AddHost(6, EBoxSim::Info("3726", "1", "KPT", Disks("sdo", 3), "8", "0"));
    EBoxSim::AddHost(5, EBoxSim::Info("3726", "1", "KQT", Disks("sdx", 3), "9", "7"));   // no head
    EBoxSim::AddHost(7, EBoxSim::Info("1234", "0", "KPLA", Disks("sdt", 1)));            // unknown chip
    EBoxSim::AddHost(8, EBoxSim::Info("3726", "1", "KPLA", Disks("sdu", 1), "1", "0"));  // chained, no operations
    EBoxSim::AddHost(9, EBoxSim::Info("3726", "0", "KPLA", Disks("sdv", 40)));           // list too long to read
    EBoxSim::AddHost(11);                                                                // no port multiplier
    EBoxSim::AddHost(0, "");
    ASSERT_EQ(2, Enum());

    EBOX_HOST_INFO* u = list_;
    EXPECT_STREQ("/sys/class/scsi_host/host10/", u->szHostPath);
    EXPECT_EQ(10, u->hostNo);
    EXPECT_EQ(1, u->unitNo);
    EXPECT_EQ(1, u->bDeepSleep);
    EXPECT_STREQ("1095", u->szVendorId);
    EXPECT_STREQ("3726", u->szDeviceId);
    EXPECT_EQ((std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd", "/dev/sde", "/dev/sdo",
                                        "/dev/sdp", "/dev/sdq"}),
              Items(u->pDevList));
    EXPECT_EQ((std::vector<int>{10, 6}), ChainHosts(u));
    EXPECT_STREQ("Tenvarix-KPLA", u->handle.ModelNameGet(&u->handle));
    EXPECT_STREQ("/sys/class/scsi_host/host10/tenv_pm_info", u->handle.szInfoPath);

    u = u->pNext;
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(2, u->hostNo);
    EXPECT_EQ(0, u->bDeepSleep);
    EXPECT_STREQ("3826", u->szDeviceId);
    EXPECT_EQ((std::vector<std::string>{"/dev/sdf", "/dev/sdg", "/dev/sdh", "/dev/sdi", "/dev/sdj", "/dev/sdk",
                                        "/dev/sdl", "/dev/sdm", "/dev/sdn", "/dev/sdr", "/dev/sds"}),
              Items(u->pDevList));
    EXPECT_EQ((std::vector<int>{2, 4, 3, 1}), ChainHosts(u));
    EXPECT_EQ(nullptr, u->pNext);
}

TEST_F(EBoxUnitTest, NoUnitsWithoutAHead)
{
    EXPECT_EQ(0, Enum());
    EXPECT_EQ(nullptr, list_);
    EXPECT_EQ(-1, TENVEBoxHostInfoEnum(nullptr));

    // Only chained port multipliers: no unit, the caller keeps what was listed.
    EBoxSim::AddHost(3, EBoxSim::Info("3726", "1", "KQT", Disks("sdl", 3), "2", "1"));
    EXPECT_EQ(0, Enum());
    ASSERT_NE(nullptr, list_);
    EXPECT_EQ(3, list_->hostNo);
}

// "/tmp/eunitseq" numbers the units by the first disk of each: the position
// of the first entry that starts the disk's name.
TEST_F(EBoxUnitTest, UnitSequence)
{
    EBoxSim::AddHost(2, EBoxSim::Info("3726", "0", "KPLA", "/dev/sdpa,/dev/sdpb,/dev/sdpc", "1", "0"));
    EBoxSim::AddHost(3, EBoxSim::Info("3726", "0", "KPLA", "/dev/sdga", "2", "1"));
    EBoxSim::AddHost(4, EBoxSim::Info("3726", "0", "KPS", "/dev/sdx", "3", "2"));
    EBoxSim::AddHost(5, EBoxSim::Info("3726", "0", "KPS", ",", "4", "3"));
    const struct {
        const char* file;
        std::vector<int> units;  // unit numbers of hosts 2, 3, 4 (and 5 when listed)
    } cases[] = {
        {nullptr, {1, 1, 1, 1}},
        {"eunitseq=sdg,sdp\n", {2, 1, 0}},
        {"eunitseq=,sdg\n", {0, 2, 0}},
        {"other=sdg\n", {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        unlink(EBOX_SEQ_FILE);
        if (c.file != nullptr) {
            WriteFile(EBOX_SEQ_FILE, c.file);
        }
        ASSERT_EQ(static_cast<int>(c.units.size()), Enum());
        std::vector<int> got;
        for (EBOX_HOST_INFO* u = list_; u != nullptr; u = u->pNext) {
            got.push_back(u->unitNo);
        }
        EXPECT_EQ(c.units, got);
    }

    // The third disk of unit 2.
    WriteFile(EBOX_SEQ_FILE, "eunitseq=sdg,sdp\n");
    char name[32] = "";
    EXPECT_EQ(2, TENVEBoxDiskLocate("/dev/sdpc", name, sizeof name));
    EXPECT_STREQ("KPLA-2", name);
}

TEST_F(EBoxUnitTest, LocatesDisks)
{
    EBoxSim::AddHost(2, EBoxSim::Info("3726", "0", "KQT", Disks("sdf", 3), "2", "1"));
    EBoxSim::AddHost(4, EBoxSim::Info("3726", "1", "KQTR", Disks("sdi", 3), "2", "1"));
    EBoxSim::AddHost(6, EBoxSim::Info("9705", "0", "KQMB", Disks("sda", 4), "1", "0"));
    const struct {
        const char* disk;
        int pos;
        const char* name;
    } cases[] = {
        {"/dev/sdf", 0, "KQT-1"}, {"/dev/sdj", 4, "KQT-1"}, {"/dev/sdd", 3, "KQMB-1"},
        {"/dev/sdz", -1, ""},     {"/dev/sd", -1, ""},      {"sdf", -1, ""},
    };
    for (const auto& c : cases) {
        char name[32] = "";
        EXPECT_EQ(c.pos, TENVEBoxDiskLocate(c.disk, name, sizeof name)) << c.disk;
        EXPECT_STREQ(c.name, name) << c.disk;
    }
    // The name is cut to the caller's buffer; a model outside the table keeps
    // its whole name.
    char small[5];
    memset(small, 'Z', sizeof small);
    EXPECT_EQ(0, TENVEBoxDiskLocate("/dev/sda", small, 4));
    EXPECT_STREQ("KQM", small);
    EXPECT_EQ('Z', small[4]);
    EBoxSim::SetInfoKey(6, "Unique", "KQMX");
    char name[32] = "";
    EXPECT_EQ(1, TENVEBoxDiskLocate("/dev/sdb", name, sizeof name));
    EXPECT_STREQ("Unknown-1", name);
}

// The unit's disk operations go to the chip that serves the disk; the others
// to the head.
TEST_F(EBoxUnitTest, UnitDispatch)
{
    EBOX_HOST_INFO* u = KqtUnit();
    EBOX_HANDLE* h = &u->handle;
    EXPECT_EQ(6, h->MaxDiskGet(h));
    EXPECT_EQ(6, TENVEBoxUnitDiskCountGet(h));

    // Disk 4 is disk 1 of the chained chip (LEDs in its bank 6).
    EXPECT_EQ(1, h->LedDiskStatusControl(h, 4, 4));
    EXPECT_TRUE(EBoxSim::Commands(2).empty());
    EXPECT_EQ((Words{0x300, 0x200, 0x280, 0x2}), EBoxSim::Commands(4));
    EXPECT_EQ(0, h->LedDiskStatusControl(h, 4, 6));
    EBoxSim::ClearCommands(4);

    EXPECT_EQ(1, h->LedDiskStatusAllControl(h, 4));
    EXPECT_EQ((Words{0x180, 0x200, 0x280, 0x1F}), EBoxSim::Commands(2));
    EXPECT_EQ((Words{0x300, 0x200, 0x280, 0x1F}), EBoxSim::Commands(4));
    EBoxSim::ClearCommands(2);
    EBoxSim::ClearCommands(4);

    EXPECT_EQ(1, h->FanControl(h, 5));
    EXPECT_EQ(4, h->FanSpeedGet(h));
    EXPECT_EQ(1, h->IsPowerOn(h, nullptr));
    EXPECT_STREQ("Tenvarix-KQT", h->ModelNameGet(h));
    EXPECT_EQ(4, h->FanCountGet(h));
    EXPECT_EQ(0x200u, h->GpioAddrGet(h, 4));
    EBoxSim::SetPin(2, 4, 0x20);
    int flags = 0;
    EXPECT_EQ(1, TENVEBoxUnitRedundantPowerStatGet(h, &flags));
    EXPECT_EQ(1, flags);
    EXPECT_EQ(1, TENVEBoxUnitPsuBuzzerMute(h));
    EXPECT_TRUE(EBoxSim::Commands(4).empty());

    // The power button belongs to other models.
    EXPECT_EQ(0, TENVEBoxUnitIsSupportPowerBtnDisable(h));
    EXPECT_EQ(0, TENVEBoxUnitPowerBtnDisableSet(h, 1));
    EXPECT_EQ(0, TENVEBoxUnitIsPowerBtnDisabled(h));
    EXPECT_EQ(-1, TENVEBoxUnitSwitchModeGet(h));

    // Any chip in error handling puts the unit in error handling.
    int flag = -1;
    EXPECT_EQ(1, h->ErrorProcessGet(h, &flag));
    EXPECT_EQ(0, flag);
    EBoxSim::SetInfoKey(4, "error_handle", "yes");
    EXPECT_EQ(1, h->ErrorProcessGet(h, &flag));
    EXPECT_EQ(1, flag);
    EBoxSim::SetInfoKey(4, "error_handle", "later");
    EXPECT_EQ(0, h->ErrorProcessGet(h, &flag));
}

TEST_F(EBoxUnitTest, PowerButtonUnit)
{
    EBoxSim::AddHost(3, EBoxSim::Info("3726", "0", "KPLB", Disks("sda", 5)));
    ASSERT_EQ(1, Enum());
    EBOX_HANDLE* h = &list_->handle;
    EXPECT_EQ(1, TENVEBoxUnitIsSupportPowerBtnDisable(h));
    EXPECT_EQ(1, TENVEBoxUnitPowerBtnDisableSet(h, 1));
    EXPECT_EQ(1, TENVEBoxUnitIsPowerBtnDisabled(h));
    EXPECT_EQ(0, TENVEBoxUnitSwitchModeGet(h));
    EXPECT_EQ(-1, TENVEBoxUnitPsuBuzzerMute(h));
    int flags = 0;
    EXPECT_EQ(0, TENVEBoxUnitRedundantPowerStatGet(h, &flags));
}

// A unit handle whose chain is still empty, and calls without a handle.
TEST_F(EBoxUnitTest, UnitWithoutChips)
{
    EBoxSim::AddHost(2, EBoxSim::Info("9705", "0", "KQMB", Disks("sda", 4)));
    EBOX_HANDLE h;
    ASSERT_EQ(1, TENVEBoxUnitHandleGet("/sys/class/scsi_host/host2/", &h, 2));
    ASSERT_NE(nullptr, h.pNext);
    EXPECT_EQ(2, h.hostNo);
    EXPECT_EQ(7u, h.GpioAddrGet(&h, 7));
    unsigned w = 0;
    EXPECT_EQ(0, h.ReadGpio(&h, 16, &w));
    EXPECT_EQ(0, h.WriteGpio(&h, 1));
    EXPECT_EQ(-1, h.IsPowerOn(&h, nullptr));
    EXPECT_EQ(-1, h.WhichFanErr(&h, nullptr));
    EXPECT_EQ(1, h.FanSpeedGet(&h));
    EXPECT_STREQ("Unknown", h.ModelNameGet(&h));
    EXPECT_EQ(0, h.PowerControl(&h, 1));
    EXPECT_EQ(0, h.LedRaidReadyControl(&h, 1));
    EXPECT_EQ(0, h.LedDiskStatusControl(&h, 4, 0));
    EXPECT_EQ(0, h.FanControl(&h, 1));
    EXPECT_EQ(-1, h.FanCountGet(&h));
    EXPECT_EQ(0, h.MaxDiskGet(&h));
    EXPECT_EQ(-1, h.SwitchModeGet(&h));
    EXPECT_EQ(-1, h.PsuBuzzerMute(&h));
    EXPECT_EQ(0, h.IsSupportPowerBtnDisable(&h));
    EXPECT_TRUE(EBoxSim::Commands(2).empty());
    free(h.pNext);

    EXPECT_EQ(0, TENVEBoxUnitHandleGet("/sys/class/scsi_host/host9/", &h, 9));

    int flags = 0;
    TLIBCErrSetCode(0);
    EXPECT_EQ(-1, TENVEBoxUnitRedundantPowerStatGet(nullptr, &flags));
    EXPECT_EQ(TLIBC_ERR_BAD_PARAM, TLIBCErrGet());
    EXPECT_EQ(-1, TENVEBoxUnitPsuBuzzerMute(nullptr));
    EXPECT_EQ(-1, TENVEBoxUnitIsSupportPowerBtnDisable(nullptr));
    EXPECT_EQ(-1, TENVEBoxUnitDiskCountGet(nullptr));
    EXPECT_NE(std::string::npos, SyslogText().find("Wrong parameter"));
}

// The unit's device lists one after the other, cut to the caller's buffer
// with room for the terminating NUL.
TEST_F(EBoxUnitTest, UnitDiskPaths)
{
    EBOX_HANDLE* h = &KqtUnit()->handle;
    char buf[160];
    ASSERT_EQ(1, TENVEBoxUnitDiskPathGet(h, buf, 128));
    EXPECT_STREQ("/dev/sdf,/dev/sdg,/dev/sdh/dev/sdi,/dev/sdj,/dev/sdk", buf);
    EXPECT_EQ(0, TENVEBoxUnitDiskPathGet(h, buf, 127));

    std::string longList = Disks("sda", 11);  // 98 bytes
    EBoxSim::SetInfoKey(2, "tenv_device_list", longList);
    EBoxSim::SetInfoKey(4, "tenv_device_list", longList);
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(1, TENVEBoxUnitDiskPathGet(h, buf, 128));
    EXPECT_EQ(127u, strlen(buf));
    EXPECT_EQ(longList + longList.substr(0, 127 - longList.size()), std::string(buf));
    EXPECT_EQ('Z', buf[128]);

    EBoxSim::SetInfoKey(4, "tenv_device_list", "");
    EXPECT_EQ(0, TENVEBoxUnitDiskPathGet(h, buf, 128));
    EXPECT_NE(std::string::npos, SyslogText().find("Failed to get disk path of Host 4"));
}

// ---- Host semaphores --------------------------------------------------------

int SemValue(int id) { return semctl(id, 0, GETVAL); }

TEST_F(EBoxUnitTest, HostSemaphore)
{
    EBOX_HANDLE a{}, b{};
    a.hostNo = b.hostNo = 42;
    a.semId = b.semId = -1;
    int id = -1;
    ASSERT_EQ(1, TENVEBox3xxxSemGet(&a, &id));
    EXPECT_EQ(id, a.semId);
    EXPECT_EQ(id, semget(EBOX_SEM_KEY_BASE + 42, 0, 0));
    EXPECT_EQ(1, SemValue(id));

    // Taken by the first wait (getting the semaphore first), given back by
    // the signal; the other handle meets the same semaphore.
    EXPECT_EQ(1, TENVEBox3xxxWait(&b));
    EXPECT_EQ(id, b.semId);
    EXPECT_EQ(0, SemValue(id));
    EXPECT_EQ(1, TENVEBox3xxxSignal(&b));
    EXPECT_EQ(1, SemValue(id));

    // A process that dies holding it gives it back.
    EXPECT_EQ(7, InChild([&] { return TENVEBox3xxxWait(&a) ? 7 : 1; }));
    EXPECT_EQ(1, SemValue(id));

    // The unit handle never touches it.
    EXPECT_EQ(1, TENVEBoxUnitWait(&a));
    EXPECT_EQ(1, TENVEBoxUnitSignal(&a));
    EXPECT_EQ(1, SemValue(id));
    std::string log = SyslogText();
    EXPECT_NE(std::string::npos, log.find("This function should not be called!!!\n"));
    EXPECT_NE(std::string::npos, log.find("This function should not be called!!!.\n"));

    // A semaphore removed under the handle.
    ASSERT_EQ(0, semctl(id, 0, IPC_RMID));
    EXPECT_EQ(0, TENVEBox3xxxWait(&a));
    EXPECT_NE(std::string::npos, SyslogText().find("semop fail semid " + std::to_string(id)));
    // A fresh one is made with the value 1.
    a.semId = -1;
    ASSERT_EQ(1, TENVEBox3xxxSemGet(&a, &id));
    EXPECT_EQ(1, SemValue(id));
    semctl(id, 0, IPC_RMID);
}

// The lock flag of the pin access takes the host's semaphore around it.
TEST_F(EBoxUnitTest, GpioAccessLocking)
{
    EBoxSim::AddHost(5, EBoxSim::Info("3726", "0", "KPLA", Disks("sda", 5)));
    EBOX_HANDLE h;
    ASSERT_EQ(1, TENVEBoxHandleGet("/sys/class/scsi_host/host5/", &h, 5));
    ASSERT_EQ(0, semctl(h.semId, 0, SETVAL, 0));  // held elsewhere
    unsigned w = 0;
    EXPECT_EQ(1, TENVEBoxGpioInfoGet(3, &h, &w, 0));
    EXPECT_EQ(1, TENVEBoxGpioInfoSet(&h, 0x1, 0));
    // With the lock flag the call waits for the holder.
    EXPECT_EQ(128 + SIGALRM, InChild([&] {
                  alarm(1);
                  return TENVEBoxGpioInfoGet(3, &h, &w, 1);
              }));
    ASSERT_EQ(0, semctl(h.semId, 0, SETVAL, 1));
    EXPECT_EQ(1, TENVEBoxGpioInfoGet(3, &h, &w, 1));
    EXPECT_EQ(1, SemValue(h.semId));
}

// The host's set is root's alone: one a user made first at 0, on which every
// wait would wait for good, is made anew; and a wait on a set that a stuck
// holder keeps ends, failed, once the longest hold of the pins (a power
// switch's) has passed twice over.
TEST_F(EBoxUnitTest, AHostSetIsRootsAloneAndEveryWaitEnds)
{
    const key_t key = EBOX_SEM_KEY_BASE + 43;
    const int old = semget(key, 1, 0);
    if (old >= 0) {
        semctl(old, 0, IPC_RMID);
    }
    qvxtest::ChildHolder user(
        [key] {
            if (setgid(1000) != 0 || setuid(1000) != 0) {
                return 2;
            }
            const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
            return id >= 0 && semctl(id, 0, SETVAL, 0) == 0 ? 0 : 1;
        },
        0);
    ASSERT_EQ(user.rc(), 0);
    user.Release();
    auto wait = [] {
        EBOX_HANDLE h{};
        h.hostNo = 43;
        h.semId = -1;
        return TENVEBox3xxxWait(&h);
    };
    EXPECT_EQ(1, InChild([&] {
                  alarm(5);
                  return wait();
              }));
    struct semid_ds ds = {};
    ASSERT_EQ(semctl(semget(key, 1, 0), 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.cuid, 0u);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);

    qvxtest::ChildHolder stuck([&] {
        alarm(40);  // a holder that never got the set
        return wait() == 1 ? 0 : 1;
    });
    ASSERT_EQ(stuck.rc(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, InChild([&] {
                  alarm(60);
                  return wait();
              }));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 14.5);
    EXPECT_LT(took, 30.0);
    EXPECT_NE(std::string::npos, SyslogText().find("semop fail semid "));
    stuck.Release();
    semctl(semget(key, 1, 0), 0, IPC_RMID);
}

}  // namespace
