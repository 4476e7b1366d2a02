// The md model as the kernel double reads it (written by qvxsim-md).
#pragma once

#include <map>
#include <string>

#define KD_MD_MODEL "/.qvx-sim/state/md"

// N of "/dev/mdN", -1 for any other path.
int kd_md_number(const char* path);
// The model's keys of array N; false when the kernel does not know it.
bool kd_md_array(int n, std::map<std::string, std::string>* keys);
