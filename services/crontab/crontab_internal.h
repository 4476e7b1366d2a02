// What the crontab functions of this folder share.
#pragma once

#include "services/crontab.h"

namespace qvx::services {

// Tells the cron daemon to read the crontab again: SIGHUP to the pid of its
// pid file. Failures are only logged.
void CrondReload();

}  // namespace qvx::services
