// A call held by its own "pre" plug-in (after it read what it acts on, before
// it acts) while another process, a second administrator, does its work.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/lock.h"

namespace qvxtest {

// Whether the process is stopped (state T in /proc/<pid>/stat).
inline bool ProcessStopped(pid_t pid)
{
    const std::string stat = ApplianceTest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// Runs call while the first "pre" run of the plug-ins of event holds it: that
// run leaves /tmp/<event>.held and stops this process (SIGSTOP), so the call
// stays where it is however long the plug-in runner would have waited for
// its plug-in. A child process waits until this process is stopped, runs
// meanwhile (its result is expected to be 0) and lets it go on. Later runs
// of the event's plug-ins pass. call's result.
inline int WhileHeldAtPre(const std::string& event, const std::function<int()>& call,
                          const std::function<int()>& meanwhile)
{
    const std::string held = "/tmp/" + event + ".held";
    const pid_t caller = getpid();
    ApplianceTest::WriteFile("/usr/libexec/" + event + "/hold",
                             "#!/bin/sh\n"
                             "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                             "[ \"$1\" = --pre ] || exit 0\n"
                             "mkdir /tmp/" +
                                 event + ".claimed 2>/dev/null || exit 0\n" + ": > " + held + "\n" + "kill -STOP " +
                                 std::to_string(caller) + "\n",
                             0755);
    int mark[2];
    EXPECT_EQ(pipe2(mark, O_CLOEXEC), 0);
    fflush(nullptr);
    const pid_t other = fork();
    if (other == 0) {
        close(mark[0]);
        ExitWithFailuresMarked(
            [&] {
                // A process of its own: the locks the parent holds are not its.
                TLIBCFileLockCloseAll();
                bool stopped = false;
                for (int i = 0; i < 30000 && !stopped; ++i) {
                    stopped = ApplianceTest::PathExists(held) && ProcessStopped(caller);
                    if (!stopped) {
                        usleep(1000);
                    }
                }
                EXPECT_TRUE(stopped);
                const int rc = stopped ? meanwhile() : 99;
                kill(caller, SIGCONT);
                return rc;
            },
            mark[1]);
    }
    close(mark[1]);
    const int rc = call();
    int status = -1;
    waitpid(other, &status, 0);
    TakeChildFailures(mark[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ApplianceTest::RunChecked({"rm", "-rf", "/usr/libexec/" + event + "/hold", held, "/tmp/" + event + ".claimed"});
    return rc;
}

}  // namespace qvxtest
