// The firewall's service list over 10, 100 and 1000 definition files of
// three sections each, beside a plain read of the same files (their section
// names and each section's pairs). Both grow with the number of files: no
// earlier file is read again and no list is walked per insertion. Writes the
// appliance's "/usr/local/etc/services.d": run it in the sim.
//
//   make bench && sim/appliance -- $PWD/build/bench/bench/bench_firewall_service_enum_bench
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/conf.h"
#include "core/szhash.h"
#include "core/szlist.h"
#include "services/firewall.h"
#include "services/service_conf.h"

namespace {

void MakeDefinitions(int files)
{
    static int made = -1;
    if (made == files) {
        return;
    }
    std::string rm =
        std::string("rm -rf ") + TENV_SERVICE_CONF_DIR_PACKAGE + " && mkdir -p " + TENV_SERVICE_CONF_DIR_PACKAGE;
    if (system(rm.c_str()) != 0) {
        exit(1);
    }
    for (int f = 0; f < files; ++f) {
        std::string path = std::string(TENV_SERVICE_CONF_DIR_PACKAGE) + "/pkg" + std::to_string(f);
        FILE* fp = fopen(path.c_str(), "w");
        if (fp == nullptr) {
            perror(path.c_str());
            exit(1);
        }
        fprintf(fp, "[global]\nversion=\"1\"\nsupport_key=\"\"\nrun_key=\"runpkg%d\"\n", f);
        for (int s = 0; s < 3; ++s) {
            fprintf(fp,
                    "[pkg%d_%d]\ntitle=\"Package %d\"\ndesc=\"Service %d\"\ntitle_key=\"pkg:title\"\n"
                    "desc_key=\"pkg:desc\"\nport_forward=\"yes\"\ndst.ports=\"%d,%d:%d/tcp\"\n",
                    f, s, f, s, 10000 + f, 20000 + s, 20010 + s);
        }
        fclose(fp);
    }
    made = files;
}

void BM_FirewallServiceEnum(benchmark::State& state)
{
    MakeDefinitions(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TENV_FW_SERVICE* list = nullptr;
        benchmark::DoNotOptimize(TENVFirewallServiceEnum(&list));
        TENVFirewallServiceFree(list);
    }
    state.SetComplexityN(state.range(0));
}

// The baseline: every file's section names, then each section's pairs.
void BM_PlainSectionRead(benchmark::State& state)
{
    MakeDefinitions(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DIR* dir = opendir(TENV_SERVICE_CONF_DIR_PACKAGE);
        while (struct dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::string path = std::string(TENV_SERVICE_CONF_DIR_PACKAGE) + "/" + e->d_name;
            TLIBSZLIST* names = TLIBCSzListAlloc(512);
            TLIBCFileEnumSection(path.c_str(), &names);
            for (int i = 0; i < names->nItem; ++i) {
                TLIBSZHASH* pairs = TLIBCSzHashAlloc(512);
                benchmark::DoNotOptimize(TLIBCFileGetSection(path.c_str(), TLIBCSzListGet(names, i), &pairs));
                TLIBCSzHashFree(pairs);
            }
            TLIBCSzListFree(names);
        }
        closedir(dir);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_FirewallServiceEnum)->Arg(10)->Arg(100)->Arg(1000)->Complexity();
BENCHMARK(BM_PlainSectionRead)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

}  // namespace
