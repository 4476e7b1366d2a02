// Task lists: freeing and sorting by any row of the field table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/err.h"
#include "scheduler/task.h"

namespace {

// A list of tasks in the given order; each task's name tells which it was.
struct Tasks {
    // The destructor frees whatever head still holds. A test that frees the list itself leaves
    // head null, so this later call gets an empty list.
    TENV_SCHED_TASK* head = nullptr;
    ~Tasks() { TENVSchedTaskListFree(&head); }

    // calloc zero-fills, so next starts null and unset fields are 0. Appending at the tail keeps
    // tasks in the order added, walking the whole list on each call.
    void Add(int id, const char* name, int state = 1)
    {
        auto* t = static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)));
        t->id = id;
        t->state = state;
        snprintf(t->name, sizeof t->name, "%s", name);
        // tail points at the link to fill, so starting from &head covers the empty list with no
        // special case.
        TENV_SCHED_TASK** tail = &head;
        while (*tail != nullptr) {
            tail = &(*tail)->next;
        }
        *tail = t;
    }

    // Collects names from head to tail, so comparing against a vector checks both order and count.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const TENV_SCHED_TASK* t = head; t != nullptr; t = t->next) {
            out.emplace_back(t->name);
        }
        return out;
    }
};

using Names = std::vector<std::string>;

struct SortCase {
    const char* key;
    int direction;
    Names expected;
};

TEST(TaskListSort, OrdersByTheRowsComparison)
{
    // Each case starts from ids 12, 3, 7 with states 1, 2, 0. Direction 1 sorts ascending, while 0
    // and -1 both give descending. Sorting by state ascending gives t7 (0), t12 (1), t3 (2).
    const SortCase cases[] = {
        {"id", 1, {"t3", "t7", "t12"}},    {"id", 0, {"t12", "t7", "t3"}},
        {"id", -1, {"t12", "t7", "t3"}},   {"name", 1, {"t12", "t3", "t7"}},  // byte order: "t1..." before "t3"
        {"state", 1, {"t7", "t12", "t3"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.direction));
        // A fresh list in each pass means every case sorts the same starting order.
        Tasks l;
        l.Add(12, "t12", 1);
        l.Add(3, "t3", 2);
        l.Add(7, "t7", 0);
        EXPECT_EQ(TENVSchedTaskListSort(&l.head, c.key, c.direction), 0);
        EXPECT_EQ(l.Names(), c.expected);
    }
}

TEST(TaskListSort, NameEndingIn10BeforeNameEndingIn9)
{
    Tasks l;
    l.Add(1, "Backup 9");
    l.Add(2, "Backup 10");
    // Names compare byte by byte: "Backup 1" and "Backup 9" differ at '1' and '9', so "Backup 10"
    // comes first. There is no numeric comparison.
    EXPECT_EQ(TENVSchedTaskListSort(&l.head, "name", 1), 0);
    EXPECT_EQ(l.Names(), (Names{"Backup 10", "Backup 9"}));
}

TEST(TaskListSort, EqualKeysKeepTheirOrderAscendingAndAreReversedDescending)
{
    Tasks l;
    l.Add(5, "a");
    l.Add(1, "b");
    l.Add(5, "c");
    l.Add(5, "d");
    EXPECT_EQ(TENVSchedTaskListSort(&l.head, "id", 1), 0);
    // The sort is stable: ids 5, 1, 5, 5 put b first, then a, c, d in the order they were added.
    EXPECT_EQ(l.Names(), (Names{"b", "a", "c", "d"}));
    // Direction 2 is descending and reverses the ascending result entirely, ties included, so d,
    // c, a, b.
    EXPECT_EQ(TENVSchedTaskListSort(&l.head, "id", 2), 0);
    EXPECT_EQ(l.Names(), (Names{"d", "c", "a", "b"}));
}

TEST(TaskListSort, UnknownKeyOneTaskAndEmptyList)
{
    Tasks l;
    l.Add(2, "x");
    l.Add(1, "y");
    TLIBCErrSetCode(0);
    // The key is matched case-sensitively, so "ID" is unknown. The call returns -1, leaves the
    // list as it was and sets no error code.
    EXPECT_EQ(TENVSchedTaskListSort(&l.head, "ID", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0);
    EXPECT_EQ(l.Names(), (Names{"x", "y"}));

    Tasks one;
    one.Add(4, "only");
    EXPECT_EQ(TENVSchedTaskListSort(&one.head, "id", 0), 0);
    EXPECT_EQ(one.Names(), (Names{"only"}));
    EXPECT_EQ(one.head->next, nullptr);

    TENV_SCHED_TASK* empty = nullptr;
    // An empty list sorts by key without error, but sorting it by row index fails with
    // TLIBC_ERR_BAD_PARAM.
    EXPECT_EQ(TENVSchedTaskListSort(&empty, "id", 1), 0);
    EXPECT_EQ(SCHEDITaskListSortByIndex(&empty, 0, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TENVSchedTaskListSort(nullptr, "id", 1), -1);
    // Row 31 is outside the table and fails the same way.
    EXPECT_EQ(SCHEDITaskListSortByIndex(&l.head, 31, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    // By row index: 0 is "id".
    EXPECT_EQ(SCHEDITaskListSortByIndex(&l.head, 0, 1), 0);
    EXPECT_EQ(l.Names(), (Names{"y", "x"}));
}

TEST(TaskListFree, FreesEveryTaskAndClearsTheHead)
{
    Tasks l;
    for (int i = 0; i < 3; ++i) {
        l.Add(i, "t");
    }
    TENVSchedTaskListFree(&l.head);  // LeakSanitizer sees any task left behind
    EXPECT_EQ(l.head, nullptr);
    // Freeing an already-cleared head has to do nothing.
    TENVSchedTaskListFree(&l.head);
}

}  // namespace
