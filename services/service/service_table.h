// The built-in service table, shared by the service functions of this folder.
// Leaf: service_table.cpp fills it and calls none of the functions that read it.
#pragma once

#include "services/service.h"

namespace qvx::services {

// The row of id (1 to 11) as the process sees it now: with the change that a
// "support_usb_volume" model makes, once that default has read "yes". NULL
// for any other id.
const TENV_SERVICE_SETTING* Row(int id);
// 1 when the row holds it or one of the row's support keys of the defaults
// reads "yes".
int Supported(const TENV_SERVICE_SETTING& row);

}  // namespace qvx::services
