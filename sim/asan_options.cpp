// Sanitized builds run inside the simulated appliance, whose kernel double is
// preloaded ahead of the ASan runtime. A program started with an empty
// environment (as the updater starts its children) has no ASAN_OPTIONS, so the
// option that tolerates a preloaded library is compiled into every sanitized
// executable instead.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "verify_asan_link_order=0"; }
