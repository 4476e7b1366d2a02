// Shared libraries that only some paths of a program need, loaded on their
// first use instead of by the dynamic loader at every start: a short run (a
// boot event's migration) then pays neither the mapping nor the relocation
// of libraries it never calls.
#pragma once

#include <dlfcn.h>

#include <string>

#include "core/err.h"

namespace qvx {

// The library soname (a versioned name such as "libicuuc.so.72"), loaded on
// the first call and kept for the life of the process; later calls give the
// same handle. nullptr when it cannot be loaded, with the loader's reason in
// *why.
inline void* LoadLibrary(const char* soname, std::string* why)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *why = reason != nullptr ? reason : std::string(soname) + ": cannot be loaded";
    }
    return handle;
}

// The function `name` of a library that LoadLibrary gave, through *fn.
// false when the library lacks it, with the loader's reason in *why.
template <class Fn>
bool LoadFunction(void* library, const char* name, Fn** fn, std::string* why)
{
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        const char* reason = dlerror();
        *why = reason != nullptr ? reason : std::string(name) + ": not found";
        return false;
    }
    *fn = reinterpret_cast<Fn*>(address);
    return true;
}

// The function `name` of the library soname, loaded now; nullptr when either
// is missing, with the loader's reason logged ("<what> is not available").
// For a caller's static, so that it is tried once: a library does not appear
// while the program runs.
template <class Fn>
Fn* LoadLibraryFunction(const char* soname, const char* name, const char* what)
{
    std::string why;
    void* library = LoadLibrary(soname, &why);
    Fn* fn = nullptr;
    if (library == nullptr || !LoadFunction(library, name, &fn, &why)) {
        TLIBC_LOG_ERR("%s is not available: %s", what, why.c_str());
        return nullptr;
    }
    return fn;
}

}  // namespace qvx
