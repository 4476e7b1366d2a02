// The task record as a string hash and back, and the field accessors.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/encoding.h"
#include "core/err.h"
#include "core/szhash.h"
#include "qvx/raii.h"
#include "sched_task.h"
#include "scheduler/tenvschedgetter.h"
#include "scheduler/tenvschedsetter.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::NewTask;
using qvxtest::TaskPtr;

// Every stored field set to a value of its own, none of them a default.
TaskPtr FullTask(const std::string& cmd = "echo 'a b'\nrm -f /tmp/x\n")
{
    TaskPtr t = NewTask();
    t->backend = -2;
    t->id = 42;
    // 4000000000 is above the int32 range, so the owner checks the unsigned conversion in both
    // directions.
    t->owner = 4000000000U;
    snprintf(t->name, sizeof t->name, "%s", "Back\nup\rnight");
    snprintf(t->nextTriggerTime, sizeof t->nextTriggerTime, "%s", "2026-01-01 00:00");
    t->state = 0;
    t->type = 3;
    snprintf(t->week, sizeof t->week, "%s", "0101010");
    t->startYear = 2025;
    t->startMonth = 11;
    t->startDay = 30;
    t->runHour = 4;
    t->runMin = 45;
    t->repeatHour = 6;
    t->lastWorkHour = 22;
    snprintf(t->editDialog, sizeof t->editDialog, "%s", "Dlg");
    snprintf(t->editForm, sizeof t->editForm, "%s", "Form");
    t->simpleEditForm = 1;
    t->listable = 0;
    t->canEditName = 0;
    t->canEditOwner = 0;
    t->canRunAppSameTime = 0;
    t->canRunTaskSameTime = 1;
    t->canRunFromUI = 0;
    t->canDeleteFromUI = 0;
    t->canEditFromUI = 0;
    snprintf(t->app, sizeof t->app, "%s", "App");
    snprintf(t->appName, sizeof t->appName, "%s", "AppName");
    snprintf(t->appArgs, sizeof t->appArgs, "%s", "--all -v");
    snprintf(t->action, sizeof t->action, "%s", "Act");
    snprintf(t->cmd, sizeof t->cmd, "%s", cmd.c_str());
    return t;
}

std::string Base64(const std::string& s)
{
    // The buffer holds 4 characters per full 3 bytes plus 8 spare, which covers a padded last
    // group and the terminator. For 16383 bytes that is 5461 * 4 + 8 = 21852, against 21844
    // encoded characters.
    std::vector<char> out(s.size() / 3 * 4 + 8);
    TENVEncodingBase64Encode(s.data(), s.size(), out.data(), out.size(), 0);
    return out.data();
}

std::string Get(const qvx::SzHash& h, const char* key)
{
    // A missing key reads as "<absent>", so absence can be compared like any value.
    const char* v = TLIBCSzHashGetValue(h.get(), key);
    return v != nullptr ? v : "<absent>";
}

class TaskHashTest : public ApplianceTest {};

TEST_F(TaskHashTest, FullTaskGoesThroughAHashAndComesBackEqual)
{
    // Builds 16383 printable characters, cycling through the 95 from ' ' to '~'. That fills the
    // 16384-byte cmd field up to its terminator.
    const std::string longCmd = [] {
        std::string s;
        for (int i = 0; s.size() < 16383; ++i) {
            s += static_cast<char>(' ' + i % 95);
        }
        s.resize(16383);
        return s;
    }();
    for (const std::string& cmd : {std::string("echo 'a b'\nrm -f /tmp/x\n"), longCmd}) {
        SCOPED_TRACE(cmd.size());
        TaskPtr in = FullTask(cmd);
        qvx::SzHash h(0);
        // A key set before the call is gone afterwards, so TENVSchedTaskToHash empties the hash
        // before filling it.
        TLIBCSzHashSetValue(h.addr(), "stale", "x");
        ASSERT_EQ(TENVSchedTaskToHash(h.addr(), in.get()), 0);
        // 29 items: the 31 rows of parm_table minus backend and next trigger time, neither of
        // which is written.
        EXPECT_EQ(h.get()->nItem, 29);
        EXPECT_EQ(Get(h, "stale"), "<absent>");
        EXPECT_EQ(Get(h, "backend"), "<absent>");
        EXPECT_EQ(Get(h, "next trigger time"), "<absent>");
        // The command is stored Base64-encoded, while state 0 and type 3 are stored by their
        // names, "disabled" and "monthly".
        EXPECT_EQ(Get(h, "cmd"), Base64(cmd));
        EXPECT_EQ(Get(h, "name"), "Back up night");
        EXPECT_EQ(Get(h, "owner"), "4000000000");
        EXPECT_EQ(Get(h, "state"), "disabled");
        EXPECT_EQ(Get(h, "type"), "monthly");

        TaskPtr out = NewTask();
        ASSERT_EQ(TENVSchedTaskFromHash(out.get(), h.get()), 0);
        // The expected task differs from the original only where the hash loses data: spaces in
        // the name, backend 0, and an empty next trigger time.
        TaskPtr want = FullTask(cmd);
        snprintf(want->name, sizeof want->name, "%s", "Back up night");
        want->backend = 0;                                               // set by the back-end that loads it
        memset(want->nextTriggerTime, 0, sizeof want->nextTriggerTime);  // computed on load
        const auto* a = reinterpret_cast<const unsigned char*>(out.get());
        const auto* b = reinterpret_cast<const unsigned char*>(want.get());
        // Comparing every byte also covers the bytes after each text's terminator, which calloc
        // zeroed in both tasks.
        for (size_t i = 0; i < sizeof *want; ++i) {
            ASSERT_EQ(a[i], b[i]) << "byte " << i;
        }
        EXPECT_EQ(std::string(out->cmd), cmd);
    }
}

// One complete hash with one change, loaded into a zeroed task.
struct FromHashCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> set;  // value nullptr: key removed
    // Expected return of TENVSchedTaskFromHash. err is checked only when this is negative.
    int rc;
    int err;              // error code after a failure
    const char* message;  // in syslog, or ""
    // Extra checks on the loaded task; a null function skips them.
    std::function<void(const TENV_SCHED_TASK&)> check;
};

TEST_F(TaskHashTest, LoadingEdgeCases)
{
    // 16384 decoded bytes need one more byte than the cmd field has once its terminator is
    // counted.
    const std::string tooLong = Base64(std::string(16384, 'x'));
    // Each case edits a hash made from FullTask. The numbers in the messages are parm_table rows,
    // read in order: owner is row 11 and start day row 14. The first failing row decides the
    // message, and rows before it are already stored. In the first case, run min (row 16) comes
    // before name, cmd and type, and run hour (row 15) was stored.
    const FromHashCase cases[] = {
        {"mandatory keys missing: the first in table order is named",
         {{"type", nullptr}, {"cmd", nullptr}, {"name", nullptr}, {"run min", nullptr}},
         -1,
         -1,
         "Get hash value failed. key:[run min].",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.runHour, 4U); }},
        {"id missing", {{"id", nullptr}}, -1, -1, "Get hash value failed. key:[id].", nullptr},
        {"optional keys missing take defaults",
         {{"week", nullptr}, {"edit dialog", nullptr}, {"start year", nullptr}, {"listable", nullptr}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) {
             // Defaults for missing optional keys: every weekday, the default dialog name, start
             // year 2012, and listable 1.
             EXPECT_STREQ(t.week, "1111111");
             EXPECT_STREQ(t.editDialog, "TENV.QDS.TaskScheduler.EditDialog");
             EXPECT_EQ(t.startYear, 2012U);
             EXPECT_EQ(t.listable, 1);
         }},
        {"state in other letter case keeps the field",
         {{"state", "Enabled"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.state, 0); }},
        {"unknown type keeps the field",
         {{"type", "hourly"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.type, 0); }},
        {"owner with a trailing letter fails at row 11, its digits stored",
         {{"owner", "12a"}},
         -1,
         TLIBC_ERR_BAD_FORMAT,
         "parm_table[11].fnFromHashStr failed.",
         [](const TENV_SCHED_TASK& t) {
             // "12a" fails at row 11 after its digits were stored. Row 0 (id) is already filled,
             // and row 12 (start year) is never reached.
             EXPECT_EQ(t.owner, 12U);
             EXPECT_EQ(t.id, 42);
             EXPECT_EQ(t.startYear, 0U);
         }},
        {"negative unsigned number stores nothing",
         {{"start day", "-1"}},
         -1,
         TLIBC_ERR_BAD_FORMAT,
         "parm_table[14].fnFromHashStr failed.",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.startDay, 0U); }},
        {"unsigned number beyond 32 bits stores nothing",
         {{"owner", "4294967296"}},
         -1,
         TLIBC_ERR_BAD_FORMAT,
         "parm_table[11].fnFromHashStr failed.",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.owner, 0U); }},
        {"largest unsigned number",
         {{"owner", "4294967295"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.owner, 4294967295U); }},
        {"empty unsigned number is 0",
         {{"run hour", ""}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.runHour, 0U); }},
        {"signed number without digits is 0",
         {{"id", "x"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.id, 0); }},
        {"signed number with trailing text",
         {{"id", "-7 tasks"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_EQ(t.id, -7); }},
        {"texts are cut to their width",
         {{"week", "11111110"}},
         0,
         0,
         "",
         [](const TENV_SCHED_TASK& t) { EXPECT_STREQ(t.week, "1111111"); }},
        {"invalid Base64 command fails after every other field was filled",
         {{"cmd", "!!!!"}},
         -1,
         -1,
         "Base64 decoding failed. [!!!!]",
         [](const TENV_SCHED_TASK& t) {
             // Type, state and action are filled even though the command fails, so the command is
             // decoded after all of them.
             EXPECT_EQ(t.type, 3);
             EXPECT_EQ(t.state, 0);
             EXPECT_STREQ(t.action, "Act");
         }},
        {"command decoding beyond its field fails",
         {{"cmd", tooLong.c_str()}},
         -1,
         TLIBC_ERR_BAD_FORMAT,
         "Base64 decoding failed.",
         nullptr},
    };
    for (const FromHashCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAppliance();
        TaskPtr full = FullTask();
        qvx::SzHash h(0);
        ASSERT_EQ(TENVSchedTaskToHash(h.addr(), full.get()), 0);
        for (const auto& [key, value] : c.set) {
            if (value == nullptr) {
                TLIBCSzHashRemoveKey(h.get(), key);
            } else {
                // A negative result means setting the key failed, so the case could not be built.
                ASSERT_GE(TLIBCSzHashSetValue(h.addr(), key, value), 0);
            }
        }
        // The code is preset to -1. Cases that expect err -1 thus show that the failure leaves the
        // error code untouched.
        TLIBCErrSetCode(-1);
        TaskPtr t = NewTask();
        EXPECT_EQ(TENVSchedTaskFromHash(t.get(), h.get()), c.rc);
        if (c.rc < 0) {
            EXPECT_EQ(TLIBCErrGet(), c.err);
        }
        // An empty message skips the syslog check.
        if (c.message[0] != '\0') {
            EXPECT_NE(SyslogText().find(c.message), std::string::npos) << SyslogText();
        }
        if (c.check) {
            c.check(*t);
        }
    }
}

TEST_F(TaskHashTest, StateWithoutANameIsLeftOutOfTheHash)
{
    TaskPtr t = FullTask();
    qvx::SzHash h(0);
    // State 2 has the name "NotExisted" and is written. State 7 has no name, so the key is left
    // out and the count drops to 28.
    t->state = 2;
    ASSERT_EQ(TENVSchedTaskToHash(h.addr(), t.get()), 0);
    EXPECT_EQ(Get(h, "state"), "NotExisted");
    t->state = 7;
    ASSERT_EQ(TENVSchedTaskToHash(h.addr(), t.get()), 0);
    EXPECT_EQ(Get(h, "state"), "<absent>");
    EXPECT_EQ(h.get()->nItem, 28);
    // ... and such a hash does not load: the state is mandatory.
    TaskPtr back = NewTask();
    EXPECT_EQ(TENVSchedTaskFromHash(back.get(), h.get()), -1);
}

TEST_F(TaskHashTest, NullArgumentsAreRefused)
{
    TaskPtr t = FullTask();
    qvx::SzHash h(0);
    TLIBSZHASH* none = nullptr;
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"((void *)0) != ppHash", [&] { return TENVSchedTaskToHash(nullptr, t.get()); }},
        {"((void *)0) != *ppHash", [&] { return TENVSchedTaskToHash(&none, t.get()); }},
        {"NULL != pTask", [&] { return TENVSchedTaskToHash(h.addr(), nullptr); }},
        {"((void *)0) != pHash", [&] { return TENVSchedTaskFromHash(t.get(), nullptr); }},
        {"NULL != pTask", [&] { return TENVSchedTaskFromHash(nullptr, h.get()); }},
        {"NULL != str", [&] { return SCHEDIStrToULong(&t->owner, nullptr); }},
        {"((void *)0) != private_data", [&] { return SCHEDILongToStr(nullptr, t->name, 8); }},
    };
    // Each null argument gives -1 and TLIBC_ERR_BAD_PARAM, and the log names the exact condition
    // that failed, with "=[0]" after it.
    for (const auto& [cond, call] : calls) {
        SCOPED_TRACE(cond);
        TLIBCErrSetCode(0);
        EXPECT_EQ(call(), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        EXPECT_NE(SyslogText().find(std::string("Invaild Argument (") + cond + ")=[0]"), std::string::npos);
    }
}

TEST(TaskEnum, NamesAndValues)
{
    using qvx::sched::kStateEnum;
    using qvx::sched::kTypeEnum;
    // Names are looked up by value and values by exact, case-sensitive name. The -1 that ends a
    // table matches nothing and gives TLIBC_ERR_NOT_FOUND. A null table gives TLIBC_ERR_BAD_PARAM.
    EXPECT_STREQ(TENVSchedEnumNameGet(kTypeEnum, 4), "yearly");
    EXPECT_STREQ(TENVSchedEnumNameGet(kStateEnum, 2), "NotExisted");
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSchedEnumNameGet(kStateEnum, -1), nullptr);  // the end entry is no match
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);
    EXPECT_EQ(TENVSchedEnumValueGet(kTypeEnum, "weekly"), 2);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSchedEnumValueGet(kTypeEnum, "Weekly"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_NOT_FOUND);
    EXPECT_EQ(TENVSchedEnumValueGet(nullptr, "weekly"), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

TEST(TaskParmTable, RowsKeepTheirOrder)
{
    const char* keys[] = {"id",
                          "backend",
                          "can edit owner",
                          "can edit name",
                          "listable",
                          "can run from ui",
                          "can delete from ui",
                          "can edit from ui",
                          "can run app same time",
                          "can run task same time",
                          "simple edit form",
                          "owner",
                          "start year",
                          "start month",
                          "start day",
                          "run hour",
                          "run min",
                          "repeat hour",
                          "last work hour",
                          "name",
                          "edit form",
                          "edit dialog",
                          "app",
                          "app name",
                          "app args",
                          "action",
                          "week",
                          "cmd",
                          "next trigger time",
                          "state",
                          "type"};
    // The row order is fixed at 31 keys, followed by a null key that ends the table. The error
    // messages in LoadingEdgeCases depend on these indexes.
    for (int i = 0; i < 31; ++i) {
        EXPECT_STREQ(parm_table[i].key, keys[i]) << i;
    }
    EXPECT_EQ(parm_table[31].key, nullptr);
}

// ---- accessors --------------------------------------------------------------

struct NumberAccessor {
    const char* name;
    std::function<int(TENV_SCHED_TASK*, int64_t)> set;
    std::function<int(int64_t*, const TENV_SCHED_TASK*)> get;
    // value and expected differ only for flags, where anything but 1 reads back as 0.
    int64_t value;     // handed to the setter
    int64_t expected;  // what the getter gives back
};

template <class T>
std::function<int(int64_t*, const TENV_SCHED_TASK*)> Getter(int (*fn)(T*, const TENV_SCHED_TASK*))
{
    // A null out is passed straight to the getter, so its own null check is what gets tested. v
    // starts at 0, so a failing getter yields 0.
    return [fn](int64_t* out, const TENV_SCHED_TASK* t) {
        if (out == nullptr) {
            return fn(nullptr, t);
        }
        T v{};
        int rc = fn(&v, t);
        *out = v;
        return rc;
    };
}

template <class T>
std::function<int(TENV_SCHED_TASK*, int64_t)> Setter(int (*fn)(TENV_SCHED_TASK*, T))
{
    // The value is narrowed to the setter's own type. For example, 4294967295 passes through to a
    // 32-bit unsigned owner unchanged.
    return [fn](TENV_SCHED_TASK* t, int64_t v) { return fn(t, static_cast<T>(v)); };
}

std::function<int(TENV_SCHED_TASK*, int64_t)> TypeSetter(int (*fn)(TENV_SCHED_TASK*))
{
    // Type setters take no value, so the case's value is ignored and Is* must answer 1 afterwards.
    return [fn](TENV_SCHED_TASK* t, int64_t) { return fn(t); };
}

TEST_F(TaskHashTest, NumberFlagAndTypeAccessors)
{
// Token pasting builds each case from one accessor name. TYPE pairs TENVSchedTaskSetType with
// TENVSchedTaskIs of the same name.
#define NUM(N, v, e)                                                                                                   \
    {                                                                                                                  \
#N, Setter(TENVSchedTaskSet##N), Getter(TENVSchedTaskGet##N), v, e                                             \
    }
#define TYPE(N, v)                                                                                                     \
    {                                                                                                                  \
#N, TypeSetter(TENVSchedTaskSetType##N), Getter(TENVSchedTaskIs##N), 0, 1                                      \
    }
    // For example, Enabled set to 2 and CanEditOwner set to -1 both read back 0. IsNew is 1 for id
    // -1 and 0 for a stored id like 5.
    const NumberAccessor cases[] = {
        NUM(Backend, -3, -3),
        NUM(Id, -1, -1),
        NUM(Owner, 4294967295LL, 4294967295LL),
        NUM(StartYear, 2031, 2031),
        NUM(StartMonth, 12, 12),
        NUM(StartDay, 31, 31),
        NUM(RunHour, 23, 23),
        NUM(RunMin, 59, 59),
        NUM(RepeatHour, 99, 99),
        NUM(LastWorkHour, 7, 7),
        NUM(Enabled, 1, 1),
        NUM(Enabled, 2, 0),
        NUM(SimpleEditForm, 1, 1),
        NUM(Listable, 2, 0),
        NUM(CanEditName, 1, 1),
        NUM(CanEditOwner, -1, 0),
        NUM(CanRunAppSameTime, 1, 1),
        NUM(CanRunTaskSameTime, 1, 1),
        NUM(CanRunFromUI, 1, 1),
        NUM(CanDeleteFromUI, 1, 1),
        NUM(CanEditFromUI, 1, 1),
        TYPE(Once, 0),
        TYPE(Daily, 1),
        TYPE(Weekly, 2),
        TYPE(Monthly, 3),
        TYPE(Yearly, 4),
        {"IsNew", Setter(TENVSchedTaskSetId), Getter(TENVSchedTaskIsNew), -1, 1},
        {"IsNew (stored)", Setter(TENVSchedTaskSetId), Getter(TENVSchedTaskIsNew), 5, 0},
    };
#undef NUM
#undef TYPE
    for (const NumberAccessor& c : cases) {
        SCOPED_TRACE(c.name);
        TaskPtr t = NewTask();
        // Every byte is 0x55, so flags, types and IsNew must read 0 before any setter has run.
        memset(t.get(), 0x55, sizeof *t);  // a flag field holding neither 0 nor 1
        int64_t got = -99;
        EXPECT_EQ(c.get(&got, t.get()), 0);
        if (c.expected == 0 || c.expected == 1) {
            EXPECT_EQ(got, 0) << "a stored number other than 1 reads as no";
        }
        EXPECT_EQ(c.set(t.get(), c.value), 0);
        EXPECT_EQ(c.get(&got, t.get()), 0);
        EXPECT_EQ(got, c.expected);

        // The setter and the getter each refuse a null task, and the getter also refuses a null
        // output, all with TLIBC_ERR_BAD_PARAM.
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.set(nullptr, c.value), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.get(nullptr, t.get()), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
        TLIBCErrSetCode(0);
        EXPECT_EQ(c.get(&got, nullptr), -1);
        EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    }
    // The types are the five values, weekly 2.
    TaskPtr t = NewTask();
    // SetTypeWeekly stores 2, and SetEnabled with 1 stores state 1.
    TENVSchedTaskSetTypeWeekly(t.get());
    EXPECT_EQ(t->type, 2);
    TENVSchedTaskSetEnabled(t.get(), 1);
    EXPECT_EQ(t->state, 1);
}

struct TextAccessor {
    const char* name;
    int (*set)(TENV_SCHED_TASK*, const char*);
    int (*get)(char*, size_t, const TENV_SCHED_TASK*);
    // The field's size, including its terminator.
    size_t width;
};

TEST_F(TaskHashTest, TextAccessors)
{
#define TEXT(N, w)                                                                                                     \
    {                                                                                                                  \
#N, TENVSchedTaskSet##N, TENVSchedTaskGet##N, w                                                                \
    }
    const TextAccessor cases[] = {
        TEXT(Name, 4096),    TEXT(Week, 8),       TEXT(EditDialog, 1024), TEXT(EditForm, 1024), TEXT(App, 1024),
        TEXT(AppName, 1024), TEXT(AppArgs, 4096), TEXT(Action, 1024),     TEXT(Cmd, 16384),
    };
#undef TEXT
    for (const TextAccessor& c : cases) {
        SCOPED_TRACE(c.name);
        TaskPtr t = NewTask();
        // The text is 10 characters longer than the field. The 'z' at width - 2 is the last
        // character kept, so width - 1 characters are stored. For Week, width 8 keeps "aaaaaaz".
        std::string longText(c.width + 10, 'a');
        longText[c.width - 2] = 'z';
        EXPECT_EQ(c.set(t.get(), longText.c_str()), 0);
        // The buffer is larger than the field and filled with 'X', so a missing terminator would
        // show in the comparison.
        std::vector<char> buf(c.width + 20, 'X');
        EXPECT_EQ(c.get(buf.data(), buf.size(), t.get()), 0);
        EXPECT_EQ(std::string(buf.data()), longText.substr(0, c.width - 1));
        // Cut to the caller's buffer.
        EXPECT_EQ(c.get(buf.data(), 3, t.get()), 0);
        EXPECT_STREQ(buf.data(), "aa");

        const std::vector<std::pair<const char*, std::function<int()>>> bad = {
            {"((void *)0) != szVal", [&] { return c.set(t.get(), nullptr); }},
            {"NULL != pTask", [&] { return c.set(nullptr, "x"); }},
            {"((void *)0) != szBuf", [&] { return c.get(nullptr, 8, t.get()); }},
            {"0 < cbBuf", [&] { return c.get(buf.data(), 0, t.get()); }},
            {"NULL != pTask", [&] { return c.get(buf.data(), 8, nullptr); }},
        };
        for (const auto& [cond, call] : bad) {
            TLIBCErrSetCode(0);
            EXPECT_EQ(call(), -1) << cond;
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM) << cond;
        }
    }
    TaskPtr t = NewTask();
    // Setting a week of 8 characters keeps the first 7.
    EXPECT_EQ(TENVSchedTaskSetWeek(t.get(), "01111110"), 0);
    EXPECT_STREQ(t->week, "0111111");
    // There is no setter for the next trigger time, so it is written directly and read back
    // through its getter.
    snprintf(t->nextTriggerTime, sizeof t->nextTriggerTime, "%s", "N/A");
    char buf[16];
    EXPECT_EQ(TENVSchedTaskGetNextTriggerTime(buf, sizeof buf, t.get()), 0);
    EXPECT_STREQ(buf, "N/A");
}

}  // namespace
