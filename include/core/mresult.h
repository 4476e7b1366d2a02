// One result code per item of an operation on several items, plus whether
// the event plug-ins around it failed. The record may move when it grows:
// functions that can grow it return its new address.
#pragma once

struct TLIBMRESULT {
    int nItems;       // codes in use
    int cbAlloc;      // bytes allocated for the block
    int pluginError;  // 1 when a plug-in failed
    int code[];       // one error code per item, 0 for success
};

TLIBMRESULT* TLIBCMResultAlloc(void);
void TLIBCMResultFree(TLIBMRESULT* pMResult);
TLIBMRESULT* TLIBCMResultInit(TLIBMRESULT* pMResult, int n, int value);
int TLIBCMResultSetCoreError(TLIBMRESULT* pMResult, unsigned idx, int code);
int* TLIBCMResultCoreErrorsGet(TLIBMRESULT* pMResult);
int TLIBCMResultSetPluginError(TLIBMRESULT* pMResult);
int TLIBCMResultPluginSuccess(const TLIBMRESULT* pMResult);
