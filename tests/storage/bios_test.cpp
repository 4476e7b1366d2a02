// The BIOS control device and the expansion-unit support answer.
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appliance.h"
#include "ebox.h"
#include "kdouble.h"
#include "storage/bios.h"
#include "storage/ebox.h"

namespace {

using qvxtest::EBoxSim;
using qvxtest::KDouble;

// The support answer is kept for the life of a process, so each answer is
// asked by a fresh run of this binary (the probe below), which performs the
// calls named in QVX_EBOX_PROBE and prints their answers.
TEST(DISABLED_EBoxProbe, Run)
{
    qvxtest::ApplianceTest::RequireAppliance();
    const char* calls = getenv("QVX_EBOX_PROBE");
    ASSERT_NE(nullptr, calls);
    std::istringstream in(calls);
    std::string call, out;
    while (in >> call) {
        int r = 0;
        if (call == "supported") {
            r = TENVEBoxIsSupported();
        } else if (call == "enum") {
            EBOX_HOST_INFO* list = nullptr;
            r = TENVEBoxHostInfoEnum(&list);
            TENVEBoxHostInfoListFree(list);
        } else if (call.rfind("locate:", 0) == 0) {
            char name[32] = "";
            r = TENVEBoxDiskLocate(call.c_str() + 7, name, sizeof name);
        } else if (call.rfind("haspm:", 0) == 0) {
            r = TENVEBoxHostHasPM(call.c_str() + 6);
        }
        out += (out.empty() ? "" : " ") + std::to_string(r);
    }
    printf("PROBE=%s\n", out.c_str());
}

class BiosTest : public qvxtest::ApplianceTest {
protected:
    void SetUp() override
    {
        ApplianceTest::SetUp();
        KDouble::Clear();
    }

    // The answers of the calls in a fresh process.
    static std::string Probe(const std::string& calls)
    {
        auto r = Run({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_EBoxProbe.Run"}, "",
                     {{"QVX_EBOX_PROBE", calls}});
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        size_t at = r.out.find("PROBE=");
        return at == std::string::npos ? "?" : r.out.substr(at + 6, r.out.find('\n', at) - at - 6);
    }
};

TEST_F(BiosTest, OpensTheDeviceForReadingAndWriting)
{
    int fd = TENVBiosOpen();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(O_RDWR, fcntl(fd, F_GETFL) & O_ACCMODE);
    close(fd);
    unlink(TENV_BIOS_DEVICE);
    EXPECT_EQ(-1, TENVBiosOpen());
}

// Words 0 and 3 mean no support; any other word means support.
TEST_F(BiosTest, SupportWordsInFreshProcesses)
{
    const struct {
        long word;
        const char* answer;
    } cases[] = {{0, "0"}, {3, "0"}, {1, "1"}, {2, "1"}, {4, "1"}, {-1, "1"}};
    for (const auto& c : cases) {
        KDouble::Clear();
        EBoxSim::SetSupportWord(c.word);
        EXPECT_EQ(c.answer, Probe("supported")) << "word " << c.word;
        auto recs = KDouble::Records("ioctl", "EBOX_SUPPORT");
        ASSERT_EQ(1u, recs.size());
        EXPECT_EQ(TENV_BIOS_DEVICE, recs[0].path);
    }
}

TEST_F(BiosTest, FailingRequestOrMissingDeviceAnswersNoSilently)
{
    EBoxSim::SetSupportWord(1);
    KDouble::AddRule("fail path=/dev/tenvbios req=EBOX_SUPPORT errno=EINVAL");
    EXPECT_EQ("0", Probe("supported"));

    unlink(TENV_BIOS_DEVICE);
    EXPECT_EQ("0 0", Probe("supported supported"));
    EXPECT_EQ("", SyslogText());
}

// A "no" is asked again at every call; a "yes" is kept without asking.
TEST_F(BiosTest, OnlyYesIsKept)
{
    EBoxSim::SetSupportWord(0);
    EXPECT_EQ("0 0", Probe("supported supported"));
    EXPECT_EQ(2u, KDouble::Records("ioctl", "EBOX_SUPPORT").size());

    KDouble::Clear();
    EBoxSim::SetSupportWord(1);
    EXPECT_EQ("1 1", Probe("supported supported"));
    EXPECT_EQ(1u, KDouble::Records("ioctl", "EBOX_SUPPORT").size());

    // In one process (a child: the yes would stay for every later test):
    // once yes, the device is not asked again.
    EXPECT_EQ(InChild([] {
                  EXPECT_EQ(1, TENVEBoxIsSupported());
                  KDouble::Clear();
                  EBoxSim::SetSupportWord(0);
                  EXPECT_EQ(1, TENVEBoxIsSupported());
                  EXPECT_TRUE(KDouble::Records("ioctl", "EBOX_SUPPORT").empty());
                  return 0;
              }),
              0);
}

// Without support no unit is listed or located, whatever the hosts show.
TEST_F(BiosTest, UnsupportedBoardHasNoUnits)
{
    EBoxSim::AddHost(2, EBoxSim::Info("3726", "0", "KPLA", "/dev/sda,/dev/sdb"));
    EBoxSim::SetSupportWord(3);
    EXPECT_EQ("0 -1 0", Probe("enum locate:/dev/sda haspm:/sys/class/scsi_host/host2/"));
    KDouble::Clear();
    EBoxSim::SetSupportWord(1);
    EXPECT_EQ("1 0 1", Probe("enum locate:/dev/sda haspm:/sys/class/scsi_host/host2/"));
}

}  // namespace
