// A migration step and another writer of the file it changes (the management
// software), made to meet in the middle of the other writer's rewrite.
#pragma once

#include <functional>
#include <string>

namespace qvxtest {

// Runs step beside another writer of file: writer (which takes the file's
// lock, lockFile, itself and then rewrites the file) is stopped right after
// it made its copy of the file, holding the lock; step runs up to its first
// attempt to take that lock, or to its end when it takes none; then the
// writer finishes, and then the step. Each reports 0 for success. The
// step's result: 0, or 1 when it failed (a failed writer fails the test).
int BesideAnotherWriter(const std::string& file, const std::string& lockFile, const std::function<int()>& writer,
                        const std::function<int()>& step);

}  // namespace qvxtest
