/*
 * Thin wrappers over qvx::Run for the storage tools, the first two returning only whether the run
 * succeeded.
 */
#include "tool_run.h"

#include <utility>

namespace storage_tool {

// Only a leading '/' qualifies, so "-S" and relative names are refused, as is null.
bool IsPathOperand(const char* path) { return path != nullptr && path[0] == '/'; }

bool ToolRun(std::vector<std::string> argv) { return qvx::Run(qvx::Program(std::move(argv))).Ok(); }

qvx::RunResult ToolLines(std::vector<std::string> argv, const std::function<void(std::string_view)>& onLine)
{
    qvx::RunOptions opt;
    opt.onLine = onLine;
    // The line handler is copied into the options before the run.
    return qvx::Run(qvx::Program(std::move(argv)), opt);
}

}  // namespace storage_tool
