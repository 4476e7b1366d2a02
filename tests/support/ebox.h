// Test access to the simulated expansion units (sim/daemons/qvx-ebox.cpp,
// sim/README.md): SCSI hosts under /sys/class/scsi_host with their
// "tenv_pm_info", the chips' pin registers and the command words written to
// "tenv_pm_gpio"; and the BIOS device's expansion-unit support word.
#pragma once

#include <string>
#include <vector>

namespace qvxtest {

class EBoxSim {
public:
    // The BIOS answers this support word (0 and 3: no expansion units).
    static void SetSupportWord(long word);

    // Host N appears as /sys/class/scsi_host/hostN; with info text it holds
    // tenv_pm_info (that text) and tenv_pm_gpio. Replaces an earlier host N.
    static void AddHost(int host, const std::string& info = "");
    // Sets one key of the host's tenv_pm_info (replacing its line or appending).
    static void SetInfoKey(int host, const std::string& key, const std::string& value);

    // The chip's pin register of a bank.
    static void SetPin(int host, unsigned bank, unsigned value);
    static unsigned Pin(int host, unsigned bank);

    // Every word written to the host's tenv_pm_gpio since the last clear.
    static std::vector<unsigned> Commands(int host);
    static void ClearCommands(int host);

    // Makes steps of the host's tenv_pm_gpio fail with EIO: any of "open",
    // "read", "write" separated by blanks ("" ends the failures).
    static void FailGpio(int host, const std::string& steps);

    // tenv_pm_info text of a port multiplier.
    static std::string Info(const std::string& deviceId, const std::string& emid, const std::string& unique,
                            const std::string& devices, const std::string& sataHost = "1",
                            const std::string& portNo = "0");
};

}  // namespace qvxtest
