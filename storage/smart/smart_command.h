// The ATA registers of each SMART_COMMAND, shared by the two interfaces.
#pragma once

struct SmartCommandRegs {
    unsigned char command;
    unsigned char features;
    unsigned char sector;
    unsigned char count;
    bool dataIn;  // 512 bytes come back
};

// The registers of a command code; false for a code outside the table.
bool SmartCommandRegsGet(int code, SmartCommandRegs* pRegs);
