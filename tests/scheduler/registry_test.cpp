// The back-end registry and the walks of the task operations, with recording
// back-ends in registries of the test's own.
#include <cstring>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "sched_task.h"
#include "scheduler/backend.h"

namespace {

using qvx::sched::BackendRegistration;
using qvx::sched::Registry;
using qvxtest::ApplianceTest;
using qvxtest::NewTask;

// What the recording back-ends were asked, as "entry:operation:id".
std::vector<std::string> gCalls;
// What get_by_id answers, per entry.
int gFound[4];

// Appends one "entry:operation:id" string to gCalls, so a test can compare the exact order in
// which the registry asked its entries.
void Record(int entry, const char* op, long id)
{
    gCalls.push_back(std::to_string(entry) + ":" + op + ":" + std::to_string(id));
}

// Logs the call, then returns gFound[N] as the answer. Only an answer of 1 fills the task: the
// asked id, and backend -10 - N. For example, entry 2 writes -12, which shows which entry
// answered.
template <int N>
int GetById(long id, TENV_SCHED_TASK* t)
{
    Record(N, "get_by_id", id);
    if (gFound[N] == 1) {
        t->id = static_cast<int32_t>(id);
        t->backend = -10 - N;
    }
    return gFound[N];
}
// Disowns every id by answering 0, so a walk that asks owns_id first must skip this entry's
// get_by_id.
template <int N>
int OwnsNo(long id)
{
    Record(N, "owns", id);
    return 0;
}
// Logs the id the task arrived with, then writes 42, so the caller can see that this entry's
// create ran.
template <int N>
int Create(TENV_SCHED_TASK* t)
{
    Record(N, "create", t->id);
    t->id = 42;
    return 0;
}

// Copies the registration's name into the back-end and succeeds. InitFails returns -1 to make a
// registration fail partway through.
int InitOk(const char* name, TENV_SCHED_BACKEND* b)
{
    b->name = name;
    return 0;
}
int InitFails(const char*, TENV_SCHED_BACKEND*) { return -1; }

class RegistryTest : public ApplianceTest {
protected:
    // Each test starts with empty call records, all get_by_id answers at 0, and a zeroed registry
    // marked completed, which is the state BackendInit leaves after a successful run.
    void SetUp() override
    {
        ApplianceTest::SetUp();
        gCalls.clear();
        memset(gFound, 0, sizeof gFound);
        memset(&reg_, 0, sizeof reg_);
        reg_.completed = 1;
    }
    // Appends an entry with only its id set. The memset leaves every operation pointer null, so an
    // entry offers only what the test assigns to it.
    TENV_SCHED_BACKEND& Add(int32_t id)
    {
        TENV_SCHED_BACKEND& b = reg_.entries[reg_.count++];
        b.id = id;
        return b;
    }
    Registry reg_;
};

TEST_F(RegistryTest, ProcessRegistersBothBackendsOnceOnFirstUse)
{
    // The lambda's result must be 0. Inside it, the process registry is empty until
    // TENVSchedTaskAlloc, and that first use registers exactly two entries: -2 and -3.
    EXPECT_EQ(InChild([] {
                  Registry* reg = qvx::sched::ProcessRegistry();
                  EXPECT_EQ(reg->count, 0);
                  TENV_SCHED_TASK* t = TENVSchedTaskAlloc();
                  EXPECT_NE(t, nullptr);
                  EXPECT_EQ(reg->count, 2);
                  EXPECT_EQ(reg->completed, 1);
                  EXPECT_EQ(reg->entries[0].id, -2);
                  EXPECT_STREQ(reg->entries[0].name, "tenvschedule");
                  // The schedule entry has no owns_id, so a lookup by id always asks its
                  // get_by_id.
                  EXPECT_EQ(reg->entries[0].owns_id, nullptr);
                  EXPECT_NE(reg->entries[0].list, nullptr);
                  // The automatic power back-end offers every operation.
                  const TENV_SCHED_BACKEND& power = reg->entries[1];
                  EXPECT_EQ(power.id, -3);
                  EXPECT_STREQ(power.name, "tenvautopower");
                  for (const void* op :
                       {(const void*)power.sync_all, (const void*)power.create, (const void*)power.edit,
                        (const void*)power.remove_by_id, (const void*)power.get_default, (const void*)power.owns_id,
                        (const void*)power.get_by_id, (const void*)power.run, (const void*)power.list}) {
                      EXPECT_NE(op, nullptr);
                  }
                  // Again: nothing registered twice.
                  EXPECT_EQ(TENVSchedBackendInit(), 0);
                  EXPECT_EQ(TENVSchedTaskLoad(-1, t), 0);
                  EXPECT_EQ(reg->count, 2);
                  // An id stored nowhere.
                  EXPECT_EQ(TENVSchedTaskGetById(7, t), -1);
                  EXPECT_EQ(TLIBCErrGet(), 0x2000);
                  TENVSchedTaskFree(t);
                  return 0;
              }),
              0);
}

TEST_F(RegistryTest, FailedRegistrationLeavesItEmptyForTheNextTry)
{
    const BackendRegistration failing[] = {
        {-2, "a", InitOk, "a_init"}, {-3, "b", InitFails, "b_init"}, {0, nullptr, nullptr, nullptr}};
    Registry reg{};
    reg.registrations = failing;
    // "b" fails after "a" succeeded, and the whole registration is rolled back: count 0 and
    // completed 0. The log names the failing init, so the next call starts over.
    EXPECT_EQ(qvx::sched::BackendInit(&reg), -1);
    EXPECT_EQ(reg.count, 0);
    EXPECT_EQ(reg.completed, 0);
    EXPECT_NE(SyslogText().find("Backend init failed on backends b_init."), std::string::npos);

    std::vector<BackendRegistration> many(17, {-2, "a", InitOk, "a_init"});
    many.push_back({0, nullptr, nullptr, nullptr});
    reg.registrations = many.data();
    EXPECT_EQ(qvx::sched::BackendInit(&reg), -1);
    EXPECT_EQ(reg.count, 0);
    EXPECT_NE(SyslogText().find("Too many backends"), std::string::npos);

    many.erase(many.begin());  // sixteen fit
    reg.registrations = many.data();
    EXPECT_EQ(qvx::sched::BackendInit(&reg), 0);
    EXPECT_EQ(reg.count, 16);
    EXPECT_EQ(reg.completed, 1);
}

TEST_F(RegistryTest, LookupByIdAsksEntriesInOrderAndSkipsThoseThatDisownIt)
{
    Add(-2).get_by_id = GetById<0>;
    TENV_SCHED_BACKEND& b1 = Add(-3);
    b1.owns_id = OwnsNo<1>;
    b1.get_by_id = GetById<1>;
    Add(-3).get_by_id = GetById<2>;
    auto t = NewTask();

    // Entry 0 misses, entry 1 disowns id 5 so its get_by_id is never called, and entry 2 finds it,
    // writing backend -12.
    gFound[2] = 1;
    EXPECT_EQ(qvx::sched::TaskGetById(&reg_, 5, t.get()), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"0:get_by_id:5", "1:owns:5", "2:get_by_id:5"}));
    EXPECT_EQ(t->backend, -12);

    gCalls.clear();
    // The walk stops at the first entry that answers 1, so entries 1 and 2 are not asked.
    gFound[0] = 1;
    EXPECT_EQ(qvx::sched::TaskGetById(&reg_, 6, t.get()), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"0:get_by_id:6"}));

    gFound[0] = 0;
    gFound[2] = 0;
    // When every entry misses, the result is -1 with error 0x2000 and a log naming the id.
    EXPECT_EQ(qvx::sched::TaskGetById(&reg_, 7, t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_NE(SyslogText().find("No get_by_id backend is found for task [7] "), std::string::npos);

    // A negative answer from get_by_id is a failure, not a miss. The walk returns -1 at once and
    // keeps the error code that was already set (0x0A00) rather than replacing it.
    gFound[0] = -1;
    TLIBC_ERR_SET(0x0A00);
    EXPECT_EQ(qvx::sched::TaskGetById(&reg_, 8, t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0A00);
    EXPECT_NE(SyslogText().find("Failed to get_by_id for backend [0] id:[8]"), std::string::npos);
}

TEST_F(RegistryTest, OperationsGoToTheFirstEntryOfTheTasksBackendThatHasThem)
{
    // The task's backend is -2. Entry 0 belongs to -3 and entry 1 lacks create, so entry 2 is the
    // first match and entry 3 is never called. The call log shows the id before create changed it
    // to 42.
    Add(-3).create = Create<0>;
    Add(-2);  // no create
    Add(-2).create = Create<2>;
    Add(-2).create = Create<3>;
    auto t = NewTask();
    t->backend = -2;
    t->id = -1;
    EXPECT_EQ(qvx::sched::TaskSave(&reg_, t.get()), 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"2:create:-1"}));
    EXPECT_EQ(t->id, 42);

    t->id = -1;
    // No entry has backend -9. TaskSave fails with 0x2000 and logs two lines, and TaskGetDefault
    // picks its entry by the same rule.
    t->backend = -9;
    EXPECT_EQ(qvx::sched::TaskSave(&reg_, t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x2000);
    EXPECT_NE(SyslogText().find("No create backend (-9) is found for task [-1] "), std::string::npos);
    EXPECT_NE(SyslogText().find("Add task failed."), std::string::npos);
    EXPECT_EQ(qvx::sched::TaskGetDefault(&reg_, t.get()), -1);
    EXPECT_NE(SyslogText().find("No get_default backend (-9) is found"), std::string::npos);
}

TEST_F(RegistryTest, BadArguments)
{
    auto t = NewTask();
    // Ids below -1 are refused with 0x0D00, both by the registry call and by the public wrapper.
    // So are a null task and a null save, and freeing null returns -1.
    EXPECT_EQ(qvx::sched::TaskLoad(&reg_, -2, t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(TENVSchedTaskLoad(-2, t.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_NE(SyslogText().find("Invaild Argument (-1 <= id)"), std::string::npos);
    TLIBC_ERR_SET(0);
    EXPECT_EQ(qvx::sched::TaskLoad(&reg_, 3, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    TLIBC_ERR_SET(0);
    EXPECT_EQ(TENVSchedTaskSave(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D00);
    EXPECT_EQ(TENVSchedTaskFree(nullptr), -1);
}

}  // namespace
