// The crontab task store with 10, 100 and 1000 stored tasks: listing every
// task and looking one up by id, beside a plain read of the same store file.
// The list reads the store once, so it grows with the file and not with its
// square. Writes the appliance's "/tmp/scheduled_tasks": run it in the sim.
//
//   make bench && sim/appliance -- $PWD/build/bench/bench/bench_sched_store_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scheduler/backend.h"
#include "scheduler/backend_tenvschedule.h"

namespace {

void MakeStore(int tasks)
{
    static int made = -1;
    if (made == tasks) {
        return;
    }
    FILE* fp = fopen(TENV_SCHED_STORE_RUN, "w");
    if (fp == nullptr) {
        perror(TENV_SCHED_STORE_RUN);
        exit(1);
    }
    for (int id = 1; id <= tasks; ++id) {
        fprintf(fp,
                "[%d]\nid=%d\nname=Task %d\nowner=1026\nrun hour=3\nrun min=15\nrepeat hour=0\nlast work hour=0\n"
                "start year=2026\nstart month=1\nstart day=1\nweek=1111111\napp=SYNO.SDS.Backup\n"
                "app name=backup:title\napp args=\naction=backup:run\nedit dialog=TENV.QDS.TaskScheduler.EditDialog\n"
                "edit form=\nlistable=1\ncan edit owner=1\ncan edit name=1\ncan run from ui=1\ncan delete from ui=1\n"
                "can edit from ui=1\ncan run app same time=1\ncan run task same time=0\nsimple edit form=0\n"
                "cmd=L3Vzci9iaW4vYmFja3VwIC0tdGFzayAx\nstate=enabled\ntype=daily\n",
                id, id, id);
    }
    fclose(fp);
    made = tasks;
}

void BM_List(benchmark::State& state)
{
    MakeStore(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TENV_SCHED_TASK* list = nullptr;
        benchmark::DoNotOptimize(tenvschedule_list(&list, nullptr));
        TENVSchedTaskListFree(&list);
    }
}

void BM_GetById(benchmark::State& state)
{
    MakeStore(static_cast<int>(state.range(0)));
    TENV_SCHED_TASK* t = TENVSchedTaskAlloc();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TENVSchedTaskGetById(state.range(0) / 2 + 1, t));
    }
    TENVSchedTaskFree(t);
}

void BM_PlainRead(benchmark::State& state)
{
    MakeStore(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FILE* fp = fopen(TENV_SCHED_STORE_RUN, "r");
        std::string text;
        char buf[16384];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
            text.append(buf, n);
        }
        fclose(fp);
        benchmark::DoNotOptimize(text.data());
    }
}

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_List)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_GetById)->Arg(10)->Arg(100)->Arg(1000);
