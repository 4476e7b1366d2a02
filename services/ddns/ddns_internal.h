// What the DDNS functions share: the one lock of the providers' store, and
// the check of the files under /tmp.
#pragma once

#include <fcntl.h>

#include <string_view>

#include "qvx/open_regular.h"
#include "services/ddns.h"

namespace qvx::ddns {

// "/etc/ddns.conf" is changed by the setter, the remover, the reader (which
// removes a broken provider) and the migration: each holds this store's lock
// from its read through its write, or a provider set at the same time is lost.
inline constexpr const char* kStore = services::kDdnsStore;
// "/tmp/ddns.tmp", made anew by every set of the provider being tried out.
inline constexpr const char* kTempStore = "ddns.tmp";

// The daemon's files and the provider on trial lie in /tmp, where others may
// plant: only a regular file of root's alone there is read or changed; a
// link or another user's file counts as absent (the open logs it).
inline bool InTmpTrusted(const char* path)
{
    Fd fd;
    return OpenRegular(path, O_RDONLY, Trust::kRootOnly, &fd) == Opened::kOk;
}

// The first key a provider lacks to be read back whole, or nullptr: a host
// name, user name and password, and an address unless the net is the LAN's
// or PPPoE's (or names none, which reads as the LAN). The reader drops the
// provider by it and the setter refuses by it, so nothing is saved that the
// next read would remove. `get` gives a key's value as the reader takes it
// (empty when absent).
template <typename Get>
const char* MissingKey(const Get& get)
{
    for (const char* key : {"hostname", "username", "passwd"}) {
        if (std::string_view(get(key)).empty()) {
            return key;
        }
    }
    const std::string_view net = get("net");
    const bool daemonsIp = net.empty() || net == "LAN" || net == "PPPOE";
    return !daemonsIp && std::string_view(get("ip")).empty() ? "ip" : nullptr;
}

}  // namespace qvx::ddns
