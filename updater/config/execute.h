// How UPDTExecute judges a shell command's end, for a caller that runs the
// command itself (the decompression, polled while it runs).
#pragma once

namespace qvx::updater {

// 0 when status (as qvx::ShellStatus gives it) is 0; otherwise the failure is
// logged as UPDTExecute logs it, and -1.
int ExecuteEnded(const char* cmd, int status);

}  // namespace qvx::updater
