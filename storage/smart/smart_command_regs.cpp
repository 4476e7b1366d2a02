#include "smart_command.h"

#include "storage/smart.h"

bool SmartCommandRegsGet(int code, SmartCommandRegs* pRegs)
{
    static const SmartCommandRegs kTable[] = {
        {0xB0, 0xD8, 1, 0, false},  // enable
        {0xB0, 0xD0, 0, 1, true},   // read values
        {0xB0, 0xD1, 1, 1, true},   // read thresholds
        {0xB0, 0xD5, 6, 1, true},   // read log 6
        {0xE5, 0, 0, 0, false},     // check power mode
        {0xE3, 0, 0, 0, false},     // idle, count from the caller
        {0xE0, 0, 0, 0, false},     // standby immediate
        {0xEC, 0, 0, 1, true},      // identify device
        {0xA1, 0, 0, 1, true},      // identify packet device
    };
    if (code < SMART_CMD_ENABLE || code > SMART_CMD_PIDENTIFY) {
        return false;
    }
    *pRegs = kTable[code];
    return true;
}
