// The migration steps over the old configuration files they read, damaged or
// planted: crontab, smbpasswd, the SMS, SNMP, DDNS, NTP and backup settings,
// the guest network's files, the name-service switch, an smb.conf, and the
// settings keys the steps turn into newer ones. A step runs again at every
// boot of its event: run a second time over what its first run left, it
// changes nothing.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "updater/config.h"

namespace {

const char kSmbConf[] = "/tmp/fuzz-smb.conf";

int RemoveMaxProtocol() { return RemoveSmbMaxProtocol(kSmbConf); }

struct Step {
    int (*run)();
    std::vector<const char*> files;  // what it reads and writes, in input order
};

const Step kSteps[] = {
    {UpdateCrondConf, {"/etc/crontab"}},
    {UpdateSmbPasswd, {"/usr/tenv/etc/private/smbpasswd"}},
    {UpdateSmsPasswd, {"/usr/tenv/etc/tenvsms.conf"}},
    {UpdateSnmpdConf, {"/usr/tenv/etc/snmpd.conf", "/etc/tenvinfo.conf"}},
    {UpdateDDNSConf, {"/etc/ddns.conf", "/etc/tenvinfo.conf"}},
    {UpdateNtpConf, {"/etc/ntp.conf", "/etc/crontab"}},
    {UpdateBkpConf, {"/etc/tenvlocalbkp.conf", "/etc/tenvnetbkp.conf", "/etc/tenvnetbkps3.conf"}},
    {UpdateGuestNetConf,
     {"/etc/sysconfig/network-scripts/ifcfg-lbr0", "/etc/sysconfig/network-scripts/ifcfg-gbr",
      "/etc/dhcpd/dhcpd-gbr-gbr.conf", "/etc/dhcpd/dhcpd-gbr-gbr.info"}},
    {UpdateNsswitchConf, {"/etc/nsswitch.conf", "/etc/tenvinfo.conf"}},
    {RemoveMaxProtocol, {kSmbConf}},
    {UpdateEventPassToCrypted, {"/etc/tenvinfo.conf"}},
    {UpdateEventPassCrypted, {"/etc/tenvinfo.conf"}},
    {UpdateNtpToNtpd, {"/etc/tenvinfo.conf"}},
    {UpdateNtpdToNtpClient, {"/etc/tenvinfo.conf"}},
    {UpdateDomainDns, {"/etc/tenvinfo.conf"}},
    {MigrateCheckInfoMaxLanPort, {"/etc/tenvinfo.conf", "/etc.defaults/tenvinfo.conf"}},
    {MigrateCheckSataDeepSleep, {"/etc/tenvinfo.conf", "/etc.defaults/tenvinfo.conf"}},
};

std::vector<std::string> Snapshot(const Step& step)
{
    std::vector<std::string> out;
    for (const char* f : step.files) {
        out.push_back(access(f, F_OK) == 0 ? qvxfuzz::ReadFile(f) : "(none)");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    const Step& step = kSteps[in.Byte() % (sizeof(kSteps) / sizeof(kSteps[0]))];
    for (const char* f : step.files) {
        qvxfuzz::WriteFile(f, in.Text(4096));
    }
    qvxfuzz::ForgetToolCalls();
    step.run();
    const std::vector<std::string> once = Snapshot(step);
    step.run();
    const std::vector<std::string> twice = Snapshot(step);
    if (twice != once) {
        for (size_t i = 0; i < once.size(); i++) {
            fprintf(stderr, "%s once:\n%s\n%s again:\n%s\n", step.files[i], once[i].c_str(), step.files[i],
                    twice[i].c_str());
        }
        qvxfuzz::Fail("a step run again changed what its first run left");
    }
    return 0;
}
