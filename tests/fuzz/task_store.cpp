// The scheduled-task store and the crontab's lines, damaged or planted. A
// task read from the store goes into its hash form and comes back the same;
// a crontab line read is written back and reads the same again; a schedule
// written reads back as it was written.
#include <string>

#include "fuzz_input.h"
#include "qvx/raii.h"
#include "scheduler/backend_tenvschedule.h"
#include "scheduler/task.h"
#include "services/crontab.h"

namespace {

// A task's hash form as one text, key order fixed.
std::string HashText(const qvx::SzHash& hash)
{
    std::string out;
    for (int i = 0; parm_table[i].key != nullptr; i++) {
        const char* v = TLIBCSzHashGetValue(hash.get(), parm_table[i].key);
        out += std::string(parm_table[i].key) + "=" + (v != nullptr ? v : "(absent)") + "\n";
    }
    return out;
}

void Store(std::string_view text)
{
    qvxfuzz::WriteFile(TENV_SCHED_STORE, text);
    qvxfuzz::WriteFile(TENV_SCHED_STORE_RUN, text);
    TENV_SCHED_TASK* list = nullptr;
    if (tenvschedule_list(&list, nullptr) < 0) {
        return;
    }
    for (TENV_SCHED_TASK* t = list; t != nullptr; t = t->next) {
        qvx::SzHash hash(1024);
        if (TENVSchedTaskToHash(hash.addr(), t) != 0) {
            qvxfuzz::Fail("a task read from the store has no hash form");
        }
        auto* again = static_cast<TENV_SCHED_TASK*>(calloc(1, sizeof(TENV_SCHED_TASK)));
        qvx::SzHash back(1024);
        if (TENVSchedTaskFromHash(again, hash.get()) != 0 || TENVSchedTaskToHash(back.addr(), again) != 0 ||
            HashText(back) != HashText(hash)) {
            qvxfuzz::Fail("a task's hash form does not read back the same");
        }
        free(again);
    }
    TENVSchedTaskListFree(&list);
}

std::string Fields(const TENVSCHEDULE& s)
{
    return std::to_string(s.wdayMask) + " " + std::to_string(s.hourStart) + "-" + std::to_string(s.hourEnd) + "/" +
           std::to_string(s.hourStep) + " " + std::to_string(s.minute);
}

void Crontab(qvxfuzz::Input& in)
{
    TENVSCHEDULE want{};
    want.wdayMask = in.Byte();
    want.hourStart = in.Byte() % 26;
    want.hourEnd = in.Byte() % 26;
    want.hourStep = in.Byte() % 26;
    want.minute = in.Byte() % 64;
    const std::string cmd = in.Text(48);
    snprintf(want.szCmd, sizeof(want.szCmd), "%s", cmd.c_str());
    qvxfuzz::WriteFile(TENV_CRONTAB, in.Rest());

    TENVSCHEDULE got{};
    if (TENVScheduleGet(cmd.c_str(), &got) == 1) {
        const std::string read = Fields(got);
        snprintf(got.szCmd, sizeof(got.szCmd), "%s", cmd.c_str());
        if (TENVScheduleSetNoHup(&got, 0) == 0) {
            TENVSCHEDULE again{};
            if (TENVScheduleGet(cmd.c_str(), &again) != 1 || Fields(again) != read) {
                qvxfuzz::Fail("a crontab line written back does not read the same");
            }
        }
    }
    if (TENVScheduleSetNoHup(&want, 0) != 0) {
        return;
    }
    // One run a day, or a range of hours with its step.
    if (want.hourStep == 0 || want.hourStart == want.hourEnd) {
        want.hourEnd = want.hourStart;
        want.hourStep = 0;
    }
    want.wdayMask &= TENV_SCHEDULE_EVERYDAY;
    TENVSCHEDULE back{};
    if (TENVScheduleGet(cmd.c_str(), &back) != 1 || Fields(back) != Fields(want)) {
        qvxfuzz::Fail("a schedule written does not read back as written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    if ((in.Byte() & 1) == 0) {
        Store(in.Rest());
    } else {
        Crontab(in);
    }
    return 0;
}
