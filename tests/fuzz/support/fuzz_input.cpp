/*
 * Shared helpers of the fuzz targets: writing and reading whole files, making folders, setting the
 * fake tools' answers and clearing their call records under /.qvx-sim, and checking for the
 * simulated appliance. Each helper that cannot do its work ends the run through Fail, which aborts
 * so the fuzzer keeps the input.
 */
#include "fuzz_input.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "qvx/io.h"
#include "qvx/raii.h"

namespace qvxfuzz {

void MakeDirs(const std::string& path)
{
    // Each parent is made in turn with its error ignored, so "/tmp/fuzz-md/dev-sdz1" makes "/tmp"
    // and then "/tmp/fuzz-md"; only the final mkdir is checked.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        Fail(("cannot make " + path).c_str());
    }
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    // O_NOFOLLOW makes the open fail on a symlink at path instead of writing through it.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    qvx::Fd fd(open(path.c_str(), flags, 0644));
    // Only a missing folder leads to a retry, and only once.
    if (!fd && errno == ENOENT && path.rfind('/') > 0) {
        MakeDirs(path.substr(0, path.rfind('/')));
        fd.reset(open(path.c_str(), flags, 0644));
    }
    if (!fd || !qvx::WriteAll(fd.get(), bytes.data(), bytes.size())) {
        Fail(("cannot write " + path).c_str());
    }
}

std::string ReadFile(const std::string& path)
{
    qvx::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        Fail(("cannot read " + path).c_str());
    }
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof(buf))) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    if (n < 0) {
        Fail(("cannot read " + path).c_str());
    }
    return out;
}

void ToolAnswer(const char* tool, std::string_view text)
{
    const std::string answers = std::string("/.qvx-sim/answers/") + tool;
    WriteFile(answers + "/default.out", text);
    WriteFile(answers + "/default.status", "0\n");
}

void ForgetToolCalls()
{
    const std::string calls = "/.qvx-sim/calls";
    qvx::Dir tools(opendir(calls.c_str()));
    // An unreadable calls folder leaves nothing to drop; only subfolders whose names do not start
    // with a dot are tool folders.
    while (const dirent* t = tools ? readdir(tools.get()) : nullptr) {
        if (t->d_type != DT_DIR || t->d_name[0] == '.') {
            continue;
        }
        const std::string dir = calls + "/" + t->d_name;
        qvx::Dir records(opendir(dir.c_str()));
        while (const dirent* r = records ? readdir(records.get()) : nullptr) {
            if (r->d_name[0] != '.') {
                unlink((dir + "/" + r->d_name).c_str());
            }
        }
    }
    // The order record is emptied, not removed.
    truncate((calls + "/order").c_str(), 0);
}

void RequireTerminated(const Room& room, const char* what)
{
    if (!room.Terminated()) {
        Fail(what);
    }
}

void Fail(const char* what)
{
    fprintf(stderr, "fuzz target: %s\n", what);
    abort();
}

void RequireAppliance()
{
    // The lambda runs once per process, so the log mask is set and the marker is checked only on
    // the first call.
    static const bool inside = [] {
        // Millions of runs would fill the appliance's log with the parsers'
        // complaints about their input; only the target's verdict counts.
        setlogmask(LOG_UPTO(LOG_CRIT));
        return access("/.qvx-sim/marker", F_OK) == 0;
    }();
    if (!inside) {
        Fail("run inside the simulated appliance (sim/appliance -- ...)");
    }
}

}  // namespace qvxfuzz
