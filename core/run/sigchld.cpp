/*
 * Signal-action holders the runner keeps while it waits: SIGCHLD at its default, SIGCHLD routed to
 * a self-pipe for timed waits, and SIGINT and SIGQUIT ignored. Each saves the previous action when
 * it is built and restores it when it goes. The wake handler writes to the descriptor held in a
 * process-wide variable, which Install saves and swaps and the destructor puts back, so nested
 * timed waits each restore the one outside them.
 */
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "run/run_internal.h"

namespace qvx {

SigchldDefault::SigchldDefault()
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    // The destructor restores only on success, because a failed sigaction leaves saved_ unfilled.
    ok_ = sigaction(SIGCHLD, &dfl, &saved_) == 0;
}

SigchldDefault::~SigchldDefault()
{
    if (ok_) {
        sigaction(SIGCHLD, &saved_, nullptr);
    }
}

namespace {

// The write end the handler wakes; -1 outside a timed wait.
volatile sig_atomic_t g_wakeFd = -1;

void OnSigchld(int)
{
    // errno is saved because the handler's write can change it under whatever code the signal
    // interrupted.
    int saved = errno;
    int fd = g_wakeFd;
    if (fd >= 0) {
        char byte = 0;
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool SigchldWake::Install()
{
    // Non-blocking: a full pipe already says "look", and the handler must
    // never block.
    if (!pipe_.open(O_CLOEXEC | O_NONBLOCK)) {
        return false;
    }
    // The outer runner's pipe comes back when this one goes, so a nested timed wait does not leave
    // it without wake-ups.
    outer_ = g_wakeFd;
    g_wakeFd = pipe_.write.get();
    struct sigaction act {};
    act.sa_handler = OnSigchld;
    sigemptyset(&act.sa_mask);
    // SA_NOCLDSTOP keeps a child that stops or continues from waking the waiter; SA_RESTART lets
    // interrupted calls elsewhere carry on.
    act.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (sigaction(SIGCHLD, &act, &saved_) != 0) {
        // The global goes back at once, and installed_ stays false, so the destructor changes
        // nothing.
        g_wakeFd = outer_;
        return false;
    }
    installed_ = true;
    return true;
}

SigchldWake::~SigchldWake()
{
    if (installed_) {
        sigaction(SIGCHLD, &saved_, nullptr);
        g_wakeFd = outer_;
    }
}

void SigchldWake::Drain()
{
    char buf[256];
    // Loops until a read returns nothing, so every byte queued by earlier SIGCHLDs is consumed in
    // one call.
    while (read(pipe_.read.get(), buf, sizeof(buf)) > 0) {
    }
}

InterruptsIgnored::InterruptsIgnored()
{
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &savedInt_);
    sigaction(SIGQUIT, &ign, &savedQuit_);
    sigemptyset(&toDefault_);
    // A signal the caller already ignored stays ignored in the child; only the others go back to
    // their default there.
    if (savedInt_.sa_handler != SIG_IGN) {
        sigaddset(&toDefault_, SIGINT);
    }
    if (savedQuit_.sa_handler != SIG_IGN) {
        sigaddset(&toDefault_, SIGQUIT);
    }
}

InterruptsIgnored::~InterruptsIgnored()
{
    sigaction(SIGINT, &savedInt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
}

}  // namespace qvx
