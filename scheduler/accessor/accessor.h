// The one shape of every field accessor: check the pointers in the order the
// family gives, then store or copy. Each public accessor names its field.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/err.h"
#include "scheduler/task.h"

namespace qvx::sched {

template <auto Field, class T>
int SetNumber(TENV_SCHED_TASK* pTask, T value)
{
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    pTask->*Field = value;
    return 0;
}

// Only exactly 1 means yes, so a stored flag is always 0 or 1.
template <auto Field>
int SetFlag(TENV_SCHED_TASK* pTask, int value)
{
    return SetNumber<Field>(pTask, value == 1 ? 1 : 0);
}

template <auto Field>
int SetText(TENV_SCHED_TASK* pTask, const char* szVal)
{
    // The logged condition spells NULL as the appliance prints it.
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szVal, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    auto& field = pTask->*Field;
    snprintf(field, sizeof field, "%s", szVal);
    return 0;
}

template <class T, class Read>
int GetValue(T* pVal, const TENV_SCHED_TASK* pTask, Read read)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != pVal, -1);
    // clang-format on
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    *pVal = read(*pTask);
    return 0;
}

template <auto Field, class T>
int GetNumber(T* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetValue(pVal, pTask, [](const TENV_SCHED_TASK& t) { return t.*Field; });
}

template <auto Field>
int GetFlag(int* pVal, const TENV_SCHED_TASK* pTask)
{
    return GetValue(pVal, pTask, [](const TENV_SCHED_TASK& t) { return t.*Field == 1 ? 1 : 0; });
}

template <auto Field>
int GetText(char* szBuf, size_t cbBuf, const TENV_SCHED_TASK* pTask)
{
    // clang-format off
    TLIBC_CHECK_ARG(((void *)0) != szBuf, -1);
    // clang-format on
    TLIBC_CHECK_ARG(0 < cbBuf, -1);
    TLIBC_CHECK_ARG(NULL != pTask, -1);
    const auto& field = pTask->*Field;
    snprintf(szBuf, cbBuf, "%.*s", static_cast<int>(strnlen(field, sizeof field)), field);
    return 0;
}

}  // namespace qvx::sched
