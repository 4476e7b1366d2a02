// Next trigger time of a task at a set clock and time zone, and the date,
// time and week-name conversions.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "appliance.h"
#include "core/err.h"
#include "kdouble.h"
#include "sched_task.h"
#include "scheduler/backend_tenvschedule.h"
#include "scheduler/date.h"
#include "task_line.h"

namespace {

using qvxtest::ApplianceTest;
using qvxtest::KDouble;
using qvxtest::NewTask;
using qvxtest::TaskPtr;

// Each test sets TZ and the appliance clock through At; TearDown drops TZ so that no zone carries
// into later tests.
class NextTriggerTest : public ApplianceTest {
protected:
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
    }

    // Sets the zone and the appliance's clock to a local "YYYY-MM-DD HH:MM".
    static void At(const char* zone, const char* local)
    {
        setenv("TZ", zone, 1);
        tzset();
        struct tm tm {};
        ASSERT_NE(strptime(local, "%Y-%m-%d %H:%M", &tm), nullptr) << local;
        // -1 lets mktime decide from the zone whether summer time holds at that local time, so a
        // Berlin wall-clock time maps to its real instant.
        tm.tm_isdst = -1;
        KDouble::SetClock(static_cast<long>(mktime(&tm)));
    }
};

// The scheduling fields of a task, copied one by one onto a fresh task for each case.
struct Rule {
    int type;
    const char* week;
    uint32_t startYear, startMonth, startDay;
    uint32_t runHour, runMin, repeatHour, lastWorkHour;
};

// One case: the zone and local clock, the rule, and the next trigger text the task must show,
// where "N/A" marks a task that will not run again.
struct TriggerCase {
    const char* what;
    const char* zone;
    const char* now;
    Rule rule;
    const char* expected;
};

// Task types as the cases set them, from once as 0 to yearly as 4.
enum { kOnce, kDaily, kWeekly, kMonthly, kYearly };

// From 8:15 every 3 hours the runs are 8:15, 11:15 and 14:15, so at 12:00 the next is 14:15, and
// after 20:30 the next is 08:15 the following day; a run time equal to now counts as past, and a
// once task whose time has passed shows N/A.
TEST_F(NextTriggerTest, FromTheClockAndTheTasksRule)
{
    // 2026-06-08 is a Monday.
    const TriggerCase cases[] = {
        {"daily before its time",
         "UTC",
         "2026-06-10 09:59",
         {kDaily, "1111111", 0, 0, 0, 10, 0, 0, 0},
         "2026-06-10 10:00"},
        {"daily at its time: equal is not later",
         "UTC",
         "2026-06-10 10:00",
         {kDaily, "1111111", 0, 0, 0, 10, 0, 0, 0},
         "2026-06-11 10:00"},
        {"repeat every 3 hours, midday",
         "UTC",
         "2026-06-10 12:00",
         {kDaily, "1111111", 0, 0, 0, 8, 15, 3, 20},
         "2026-06-10 14:15"},
        {"repeat every 3 hours, after the window",
         "UTC",
         "2026-06-10 20:30",
         {kDaily, "1111111", 0, 0, 0, 8, 15, 3, 20},
         "2026-06-11 08:15"},
        {"repeat window beyond the day's last hour",
         "UTC",
         "2026-06-10 23:30",
         {kDaily, "1111111", 0, 0, 0, 22, 0, 1, 30},
         "2026-06-11 22:00"},
        {"daily over the year's end",
         "UTC",
         "2026-12-31 23:00",
         {kDaily, "1111111", 0, 0, 0, 6, 5, 0, 0},
         "2027-01-01 06:05"},
        {"weekly Monday, Monday evening",
         "UTC",
         "2026-06-08 21:00",
         {kWeekly, "0100000", 0, 0, 0, 20, 0, 0, 0},
         "2026-06-15 20:00"},
        {"weekly Monday, Monday morning",
         "UTC",
         "2026-06-08 07:00",
         {kWeekly, "0100000", 0, 0, 0, 20, 0, 0, 0},
         "2026-06-08 20:00"},
        {"weekly Saturday from a Wednesday",
         "UTC",
         "2026-06-10 07:00",
         {kWeekly, "0000001", 0, 0, 0, 20, 0, 0, 0},
         "2026-06-13 20:00"},
        {"weekly without a day",
         "UTC",
         "2026-06-08 07:00",
         {kWeekly, "0000000", 0, 0, 0, 20, 0, 0, 0},
         "2026-06-16 20:00"},
        {"monthly on the 31st seen on 30 April",
         "UTC",
         "2026-04-30 12:00",
         {kMonthly, "1111111", 2026, 1, 31, 9, 0, 0, 0},
         "2026-05-01 09:00"},
        {"monthly on its day before the time",
         "UTC",
         "2026-06-15 08:00",
         {kMonthly, "1111111", 2026, 1, 15, 9, 0, 0, 0},
         "2026-06-15 09:00"},
        {"monthly on its day after the time",
         "UTC",
         "2026-06-15 10:00",
         {kMonthly, "1111111", 2026, 1, 15, 9, 0, 0, 0},
         "2026-07-15 09:00"},
        {"yearly on 29 February in a common year",
         "UTC",
         "2027-01-10 12:00",
         {kYearly, "1111111", 2024, 2, 29, 0, 30, 0, 0},
         "2027-03-01 00:30"},
        {"yearly, month already past",
         "UTC",
         "2026-06-10 12:00",
         {kYearly, "1111111", 2024, 3, 1, 1, 0, 0, 0},
         "2027-03-01 01:00"},
        {"once before its start: the date as stored",
         "UTC",
         "2026-06-01 12:00",
         {kOnce, "1111111", 2026, 6, 31, 10, 0, 0, 0},
         "2026-06-31 10:00"},
        {"once on its start before the time",
         "UTC",
         "2026-06-10 09:00",
         {kOnce, "1111111", 2026, 6, 10, 10, 0, 0, 0},
         "2026-06-10 10:00"},
        {"once on its start after the time",
         "UTC",
         "2026-06-10 11:00",
         {kOnce, "1111111", 2026, 6, 10, 10, 0, 0, 0},
         "N/A"},
        {"once after its start", "UTC", "2026-06-11 09:00", {kOnce, "1111111", 2026, 6, 10, 10, 0, 0, 0}, "N/A"},
        {"once with the zeroed start date", "UTC", "2026-06-11 09:00", {kOnce, "1111111", 0, 0, 0, 10, 0, 0, 0}, "N/A"},
        {"daily after its time on a summer evening",
         "Europe/Berlin",
         "2026-07-01 23:30",
         {kDaily, "1111111", 0, 0, 0, 10, 0, 0, 0},
         "2026-07-02 10:00"},
        {"weekly across the change to winter time",
         "Europe/Berlin",
         "2026-10-24 23:30",
         {kWeekly, "1000000", 0, 0, 0, 1, 0, 0, 0},
         "2026-10-25 01:00"},
        {"Berlin's date, not UTC's",
         "Europe/Berlin",
         "2026-06-11 01:00",
         {kDaily, "1111111", 0, 0, 0, 1, 30, 0, 0},
         "2026-06-11 01:30"},
    };
    // Each case gets its own zone, clock and fresh task, so no result leaks into the next case.
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.what);
        At(c.zone, c.now);
        TaskPtr t = NewTask();
        t->type = c.rule.type;
        snprintf(t->week, sizeof t->week, "%s", c.rule.week);
        t->startYear = c.rule.startYear;
        t->startMonth = c.rule.startMonth;
        t->startDay = c.rule.startDay;
        t->runHour = c.rule.runHour;
        t->runMin = c.rule.runMin;
        t->repeatHour = c.rule.repeatHour;
        t->lastWorkHour = c.rule.lastWorkHour;
        // On success the update returns 0 and writes the next run into nextTriggerTime.
        EXPECT_EQ(TENVSchedTaskNextTriggerTimeUpdate(t.get()), 0);
        EXPECT_STREQ(t->nextTriggerTime, c.expected);
    }
    // The error code is cleared first, so the BAD_PARAM read below can only come from the null
    // call.
    TLIBCErrSetCode(0);
    EXPECT_EQ(TENVSchedTaskNextTriggerTimeUpdate(nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// A week text shorter than seven days selects none of the days it lacks:
// the next run shown is the one cron makes of the task's line.
TEST_F(NextTriggerTest, ShortWeekTextRunsWhereItsCrontabLineRuns)
{
    // 2024-07-17 is a Wednesday; every task runs at 10:00.
    const struct {
        const char* week;
        const char* next;
        const char* cronDays;  // nullptr: no line
    } cases[] = {
        {"01", "2024-07-22 10:00", "1"}, {"0001", "2024-07-24 10:00", "3"}, {"00011", "2024-07-18 10:00", "3,4"},
        {"1", "2024-07-21 10:00", "0"},  {"", "2024-07-25 10:00", nullptr},
    };
    // Position i of the week text is weekday i, with Sunday first: "01" selects Monday (cron day
    // 1) and "1" selects Sunday (cron day 0); "00011" selects Wednesday and Thursday, so from
    // Wednesday noon, past 10:00, the next run is Thursday the 18th.
    At("UTC", "2024-07-17 12:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("week \"") + c.week + "\"");
        TaskPtr t = NewTask();
        // The id goes into the line; TaskLine gets the same 4 to build the expected text.
        t->id = 4;
        t->type = kWeekly;
        snprintf(t->week, sizeof t->week, "%s", c.week);
        t->runHour = 10;
        EXPECT_EQ(TENVSchedTaskNextTriggerTimeUpdate(t.get()), 0);
        EXPECT_STREQ(t->nextTriggerTime, c.next);
        char line[8192];
        const bool made = qvx::sched::TaskCronLine(t.get(), line, sizeof line);
        // A case with a null cronDays, the empty week text, expects no line even though a next run
        // is still shown.
        EXPECT_EQ(made, c.cronDays != nullptr);
        if (made && c.cronDays != nullptr) {
            // The line is compared with its newline added; its fields are minute 0, hour 10, any
            // day of month, any month, and then the week days.
            EXPECT_EQ(std::string(line) + "\n", qvxtest::TaskLine(std::string("0\t10\t*\t*\t") + c.cronDays + "\t", 4));
        }
    }
}

// A repeat window whose last work hour lies past 23 runs to the day's end: the
// task is saved with a crontab line, and that line runs at exactly the hours
// the next run shows over a whole day.
TEST_F(NextTriggerTest, RepeatWindowPastTheDaysEndRunsWhereItsCrontabLineRuns)
{
    // Each case gives a run hour, a repeat step and a last work hour; {2,4,30} runs every 4 hours
    // from 2 to the day's end, giving 2,6,10,14,18,22, and {9,3,4}, whose last hour comes before
    // the run hour, leaves only 9.
    const struct {
        uint32_t run, repeat, last;
        const char* hours;
    } cases[] = {
        {2, 4, 30, "2,6,10,14,18,22"},
        {20, 2, 25, "20,22"},
        {23, 1, 30, "23"},
        {0, 1, 99, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23"},
        {0, 7, 4294967295u, "0,7,14,21"},
        {1, 24, 23, "1"},  // a repeat longer than the day
        {22, 30, 99, "22"},
        {9, 3, 4, "9"},  // a last work hour before the run hour
    };
    // The crontab starts with only a SHELL line, so the task's line is the one its tail finds
    // below.
    ASSERT_TRUE(WriteFile(TENV_SCHED_CRONTAB, "SHELL=/bin/sh\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.run) + " every " + std::to_string(c.repeat) + " until " + std::to_string(c.last));
        At("UTC", "2026-06-10 00:00");
        TaskPtr t = NewTask();
        // Defaults come first; then only the run and repeat fields are set, with minute 5 in every
        // case.
        ASSERT_EQ(tenvschedule_get_default(t.get()), 0);
        t->runHour = c.run;
        t->runMin = 5;
        t->repeatHour = c.repeat;
        t->lastWorkHour = c.last;
        // Creating the task writes its line into the crontab that is read below.
        ASSERT_EQ(tenvschedule_create(t.get()), 0);

        // The hour field of the task's line.
        std::string cronHours = "<no line>";
        const std::string crontab = ReadFile(TENV_SCHED_CRONTAB);
        // A task's line ends in the user root and then the runner command for its id.
        const std::string tail = "\troot\t" + qvxtest::RunnerCommand(t->id) + "\n";
        // Walks every newline-ended line; the last match wins, and "<no line>" stays when no line
        // ends with the tail.
        for (size_t at = 0, end; (end = crontab.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = crontab.substr(at, end + 1 - at);
            if (line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                // Fields are tab-separated, so the hour field lies between the first and second
                // tab, and the minute field before it must be 5.
                const size_t hour = line.find('\t') + 1;
                cronHours = line.substr(hour, line.find('\t', hour) - hour);
                EXPECT_EQ(line.substr(0, hour), "5\t");
            }
        }
        // The next runs shown from midnight on, each seen from its own time.
        std::string shown;
        TaskPtr loaded = NewTask();
        // Loading by id returns 1 when the task is found and gives the next trigger it was stored
        // with.
        ASSERT_EQ(tenvschedule_get_by_id(t->id, loaded.get()), 1);
        // Each run shown moves the clock to exactly that time, and because equal is not later the
        // update advances to the next run, e.g. from 02:05 to 06:05; the loop ends when the date
        // leaves 2026-06-10 or after 25 runs.
        for (int runs = 0; runs <= 24 && strncmp(loaded->nextTriggerTime, "2026-06-10 ", 11) == 0; ++runs) {
            // atoi reads the hour from position 11 of "YYYY-MM-DD HH:MM" and stops at the colon.
            shown += (shown.empty() ? "" : ",") + std::to_string(atoi(loaded->nextTriggerTime + 11));
            At("UTC", loaded->nextTriggerTime);
            ASSERT_EQ(TENVSchedTaskNextTriggerTimeUpdate(loaded.get()), 0);
        }
        EXPECT_EQ(shown, c.hours);
        EXPECT_EQ(cronHours, c.hours);
        // Removal returns 1 for a task that exists, leaving the crontab clean for the next case.
        EXPECT_EQ(tenvschedule_remove(t->id), 1);
    }
}

TEST_F(NextTriggerTest, NowAndNormalizeFollowTheZone)
{
    // 2026-07-01 is a Wednesday, weekday 3 with Sunday as 0; in UTC it is 21:30, so an hour of 23
    // shows that the zone is used.
    At("Europe/Berlin", "2026-07-01 23:30");
    TENV_SCHED_DATE now{};
    ASSERT_EQ(TENVSchedDateNowGet(&now), 0);
    EXPECT_EQ(now.year, 2026U);
    EXPECT_EQ(now.month, 7U);
    EXPECT_EQ(now.day, 1U);
    EXPECT_EQ(now.weekday, 3U);
    EXPECT_EQ(now.hour, 23U);
    EXPECT_EQ(now.min, 30U);

    // The fields are year, month, day, weekday, hour and minute; month 13 is January 2027, and day
    // 32 of it is 1 February, a Monday, so weekday becomes 1 while the hour stays.
    TENV_SCHED_DATE d{2026, 13, 32, 0, 23, 30};  // 32 January 2027
    ASSERT_EQ(TENVSchedDateNormalize(&d), 0);
    EXPECT_EQ(d.year, 2027U);
    EXPECT_EQ(d.month, 2U);
    EXPECT_EQ(d.day, 1U);
    EXPECT_EQ(d.weekday, 1U);
    EXPECT_EQ(d.hour, 23U);

    const TENV_SCHED_DATE a{2026, 7, 1, 3, 23, 59};
    const TENV_SCHED_DATE b{2026, 7, 1, 0, 0, 0};
    const TENV_SCHED_DATE c{2026, 6, 30, 0, 0, 0};
    // a and b differ only in weekday, hour and minute, yet they compare equal.
    EXPECT_EQ(TENVSchedDateCompare(&a, &b), 0);
    EXPECT_EQ(TENVSchedDateCompare(&a, &c), 1);
    EXPECT_EQ(TENVSchedDateCompare(&c, &a), -1);
    // A null side gives -1 and sets BAD_PARAM.
    EXPECT_EQ(TENVSchedDateCompare(&a, nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
}

// fields holds the expected values in the order of the member list given to CheckParses.
struct ParseCase {
    const char* text;
    int rc;
    std::vector<uint32_t> fields;  // the parsed fields in order, when accepted
};

// The member pointers pick which fields of the parsed date are checked; a refused text must leave
// BAD_FORMAT as the error, which is cleared before each parse.
void CheckParses(const std::vector<ParseCase>& cases, int (*parse)(const char*, TENV_SCHED_DATE*),
                 const std::vector<uint32_t TENV_SCHED_DATE::*>& fields)
{
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        TENV_SCHED_DATE d{};
        TLIBCErrSetCode(0);
        EXPECT_EQ(parse(c.text, &d), c.rc);
        if (c.rc == 0) {
            for (size_t i = 0; i < fields.size(); ++i) {
                EXPECT_EQ(d.*fields[i], c.fields[i]) << i;
            }
        } else {
            EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_FORMAT);
        }
    }
}

TEST(SchedDateParse, AcceptedAndRefusedDates)
{
    // The cases accept only a four-digit year with slash separators, read an empty day as 0,
    // accept a day of 123 after a one-digit month, and refuse the same day after "01".
    CheckParses(
        {
            {"2024/1/5", 0, {2024, 1, 5}},
            {"2024/12/31", 0, {2024, 12, 31}},
            {"2024/01/123", -1, {}},
            {"2024/1/123", 0, {2024, 1, 123}},
            {"2024/12/", 0, {2024, 12, 0}},
            {"2024-1-5", -1, {}},
            {"24/1/5", -1, {}},
            {"2024/123/1", -1, {}},
            {"2024//12", -1, {}},
            {"2024/1/1/", -1, {}},
            {"2024/1/1a", -1, {}},
            {"", -1, {}},
            {"20241/1/1", -1, {}},
        },
        TENVSchedDateParse, {&TENV_SCHED_DATE::year, &TENV_SCHED_DATE::month, &TENV_SCHED_DATE::day});
}

TEST(SchedTimeParse, AcceptedAndRefusedTimes)
{
    // No range is checked, so "99:99" is accepted; "12:" gives minute 0, while "1:" is refused.
    CheckParses(
        {
            {"1:5", 0, {1, 5}},
            {"12:30", 0, {12, 30}},
            {"9:05", 0, {9, 5}},
            {"99:99", 0, {99, 99}},
            {"12:", 0, {12, 0}},
            {"1230", -1, {}},
            {"12:3:", -1, {}},
            {"123:4", -1, {}},
            {":12", -1, {}},
            {"12:345", -1, {}},
            {"1a:30", -1, {}},
            {"1:", -1, {}},
        },
        TENVSchedTimeParse, {&TENV_SCHED_DATE::hour, &TENV_SCHED_DATE::min});
}

TEST(SchedWeekNames, BothWaysAndTheirLimits)
{
    const char* const* names = qvx::sched::kWeekNames;
    auto str = [](const char* s) { return s != nullptr ? std::string(s) : std::string("<NULL>"); };
    // Names match in any case and empty items are skipped; the result has one character per name
    // in the table's order, Sunday first, so Mon, sun and SAT give "1100001".
    EXPECT_EQ(str(TENVSchedWeekFromNames("Mon,sun,,SAT", names, 7)), "1100001");
    EXPECT_EQ(str(TENVSchedWeekFromNames("", names, 7)), "0000000");
    EXPECT_EQ(str(TENVSchedWeekFromNames("Tue", names, 3)), "001");
    // A count of zero or a null text gives null.
    EXPECT_EQ(str(TENVSchedWeekFromNames("Mon", names, 0)), "<NULL>");
    EXPECT_EQ(str(TENVSchedWeekFromNames(nullptr, names, 7)), "<NULL>");
    // A table of 4096 names is refused, while 4095 names are accepted.
    std::vector<const char*> many(4096, "Mon");
    EXPECT_EQ(str(TENVSchedWeekFromNames("Mon", many.data(), 4096)), "<NULL>");
    EXPECT_EQ(str(TENVSchedWeekFromNames("Mon", many.data(), 4095)), std::string(4095, '1'));

    EXPECT_EQ(str(TENVSchedWeekToNames("1100001", names, 7)), "Sun,Mon,Sat");
    EXPECT_EQ(str(TENVSchedWeekToNames("0000000", names, 7)), "");
    // Any character other than '0' selects its day, so "x0" gives Sun.
    EXPECT_EQ(str(TENVSchedWeekToNames("x0", names, 2)), "Sun");
    // A text shorter than the count gives null.
    EXPECT_EQ(str(TENVSchedWeekToNames("110", names, 7)), "<NULL>");
    EXPECT_EQ(str(TENVSchedWeekToNames(nullptr, names, 7)), "<NULL>");
    // Two names of 2047 characters joined by a comma make 4095 characters and are accepted; adding
    // a third name is refused.
    const std::string wide(2047, 'n');
    const char* two[] = {wide.c_str(), wide.c_str(), "x"};
    EXPECT_EQ(str(TENVSchedWeekToNames("11", two, 2)), wide + "," + wide);
    EXPECT_EQ(str(TENVSchedWeekToNames("111", two, 3)), "<NULL>");
}

TEST(SchedRandomSeed, SeedsOnlyOnce)
{
    // The first call uses up the one seeding, so the check below sees only what srandom(1) set.
    TENVSchedRandomSeed();
    srandom(1);
    const long fromOne = random();
    srandom(1);
    TENVSchedRandomSeed();  // seeded already: the sequence of seed 1 goes on
    EXPECT_EQ(random(), fromOne);
}

}  // namespace
