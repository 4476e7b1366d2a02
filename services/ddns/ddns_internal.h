// What the DDNS functions share: the one lock of the providers' store.
#pragma once

namespace qvx::ddns {

// "/etc/ddns.conf" is changed by the setter, the remover and the reader
// (which removes a broken provider): each holds this store's lock from its
// read through its write, or a provider set at the same time is lost.
inline constexpr const char* kStore = "ddns.conf";
// "/tmp/ddns.tmp", made anew by every set of the provider being tried out.
inline constexpr const char* kTempStore = "ddns.tmp";

}  // namespace qvx::ddns
