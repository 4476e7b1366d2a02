// Trace and note lines of the storage code: syslog at LOG_DEBUG or LOG_INFO with the source file
// and line in front, as the failure lines of core/err.h.
#pragma once

#include <syslog.h>

#define TENV_LOG_DEBUG(fmt, ...) syslog(LOG_DEBUG, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
// Notes of what a clean-up found and did ("[INFO] ..."), at LOG_INFO.
#define TENV_LOG_INFO(fmt, ...) syslog(LOG_INFO, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
