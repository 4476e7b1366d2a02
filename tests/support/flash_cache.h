// Test access to the stand-in flash-cache library (sim/tenvflashcache,
// "/lib/libtenvflashcache.so"): the results it gives, the configurations and
// cache devices it keeps, and the calls it recorded with their arguments.
//
//   qvxtest::FlashCacheSim::Config({"U8", "/dev/md4", "U3", "/dev/md3", "/volume2"});
//   qvxtest::FlashCacheSim::SetResult("TENVFlashCacheDelete", -1);
//   ... code under test ...
//   EXPECT_EQ(qvxtest::FlashCacheSim::Configs(), ...);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvxtest {

class FlashCacheSim {
public:
    // A negative result makes the symbol do nothing but record and return
    // it; "SYMBOL#N" sets it for the Nth call of the symbol only.
    static void SetResult(const std::string& symbol, int result);
    // Files a configuration: SSD UUID, SSD path, cached UUID, cached path,
    // cached reference, then up to four settings (0 for the rest).
    static void Config(const std::vector<std::string>& fields);
    // The configurations, one line each, fields tab-separated as Config takes
    // them (with the four settings).
    static std::vector<std::string> Configs();
    // A cache device the library runs: device, device below, SSD-cache space
    // path, size in KiB.
    static void Device(const std::string& dev, const std::string& below, const std::string& ssd, uint64_t kib);
    // The cache devices, one line each, fields tab-separated as Device takes them.
    static std::vector<std::string> Devices();
    // Every call so far, oldest first: the symbol, then its arguments, each
    // after one tab (a query as its kind and four fields, "(null)" for none).
    static std::vector<std::string> Calls();
    // The calls of one symbol, the symbol left out.
    static std::vector<std::string> CallsOf(const std::string& symbol);
};

}  // namespace qvxtest
