// Commands the updater must run through the shell: every outside value goes
// in as one literal word, and the command's end is judged strictly.
#pragma once

#include <string>

// value escaped so that the shell reads it back as one literal word.
std::string UPDTShellWord(const char* value);

// Runs cmd through the shell (SIGCHLD at its default meanwhile). The exit
// status; 128 + the signal when a signal ended it; -1 when no shell ran.
// Anything but 0 is a failure.
int UPDTShellStatus(const std::string& cmd);
