// A call held by its own "pre" plug-in (after it read what it acts on, before
// it acts) while another process, a second administrator, does its work.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "appliance.h"
#include "core/lock.h"

namespace qvxtest {

// Runs call while the first "pre" run of the plug-ins of event holds it:
// that run leaves /tmp/<event>.held and waits for /tmp/<event>.go, which a
// child process writes once meanwhile() returned (its result is expected to
// be 0). Later runs of the event's plug-ins pass. call's result.
inline int WhileHeldAtPre(const std::string& event, const std::function<int()>& call,
                          const std::function<int()>& meanwhile)
{
    const std::string held = "/tmp/" + event + ".held";
    const std::string go = "/tmp/" + event + ".go";
    ApplianceTest::WriteFile("/usr/libexec/" + event + "/hold",
                             "#!/bin/sh\n"
                             "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                             "[ \"$1\" = --pre ] || exit 0\n"
                             "mkdir /tmp/" +
                                 event +
                                 ".claimed 2>/dev/null || exit 0\n"
                                 ": > " +
                                 held +
                                 "\n"
                                 "i=0\n"
                                 "while [ ! -e " +
                                 go + " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n",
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
                for (int i = 0; i < 3000 && !ApplianceTest::PathExists(held); ++i) {
                    usleep(10000);
                }
                const int rc = ApplianceTest::PathExists(held) ? meanwhile() : 99;
                ApplianceTest::WriteFile(go, "");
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
    ApplianceTest::RunChecked({"rm", "-rf", "/usr/libexec/" + event + "/hold", held, go, "/tmp/" + event + ".claimed"});
    return rc;
}

}  // namespace qvxtest
