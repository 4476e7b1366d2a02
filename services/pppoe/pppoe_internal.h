// What the PPPoE functions share: the one lock of its two files.
#pragma once

namespace qvx::pppoe {

// "/etc/ppp/pppoe.conf" names the user and "/etc/ppp/pap-secrets" holds its
// secret: one store, changed and read whole under this lock, so that no
// caller ever sees (or leaves) a user with another user's secret.
inline constexpr const char* kStore = "pppoe";

}  // namespace qvx::pppoe
