/*
 * Points a chip handle's shared slots at the key readers, the error-handling query and the 3xxx
 * semaphore wait and signal.
 */
#include "ebox_internal.h"

namespace qvx::ebox {

void FillCommon(EBOX_HANDLE* h)
{
    h->VendorIdGet = qvx::ebox::VendorIdGet;
    h->DeviceIdGet = qvx::ebox::DeviceIdGet;
    h->DeviceListGet = qvx::ebox::DeviceListGet;
    h->ErrorProcessGet = TENVEBoxHostInfoErrorProcessGet;
    h->HasDeviceList = qvx::ebox::HasDeviceList;
    h->Wait = TENVEBox3xxxWait;
    h->Signal = TENVEBox3xxxSignal;
}

}  // namespace qvx::ebox
