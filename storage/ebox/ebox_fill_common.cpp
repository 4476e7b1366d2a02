#include "ebox_internal.h"

void EBOXIFillCommon(EBOX_HANDLE* h)
{
    h->VendorIdGet = TENVEBoxHostInfoVendorIdGet;
    h->DeviceIdGet = TENVEBoxHostInfoDeviceIdGet;
    h->DeviceListGet = TENVEBoxHostInfoDeviceListGet;
    h->ErrorProcessGet = TENVEBoxHostInfoErrorProcessGet;
    h->HasDeviceList = TENVEBoxHostInfoHasDeviceList;
    h->Wait = TENVEBox3xxxWait;
    h->Signal = TENVEBox3xxxSignal;
}
