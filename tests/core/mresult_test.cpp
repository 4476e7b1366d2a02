/*
 * Checks the multi-result record: a fresh one holds no codes in 80 bytes, Init sizes it for n
 * codes all set to one value, SetCoreError writes one code inside that count, and the plugin-error
 * flag reads back through PluginSuccess. Each call given a null record refuses it, and Free
 * accepts one.
 */
#include <gtest/gtest.h>

#include "core/err.h"
#include "core/mresult.h"

TEST(MResult, GrowthAndCodes)
{
    TLIBMRESULT* r = TLIBCMResultAlloc();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nItems, 0);
    EXPECT_EQ(r->cbAlloc, 80);
    EXPECT_EQ(r->pluginError, 0);
    EXPECT_EQ(TLIBCMResultCoreErrorsGet(r), nullptr);

    r = TLIBCMResultInit(r, 16, 7);  // 16 codes fit the first 80 bytes
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cbAlloc, 80);
    // Seventeen codes need growth: (4*17+16)&~7 is 80, plus 8 gives 88.
    r = TLIBCMResultInit(r, 17, 0x1400);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->cbAlloc, 88);
    EXPECT_EQ(r->nItems, 17);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(r->code[i], 0x1400);
    }
    r = TLIBCMResultInit(r, 1000, 0);
    ASSERT_NE(r, nullptr);
    // For 1000 codes, 4016 is already a multiple of 8, so adding 8 gives 4024.
    EXPECT_EQ(r->cbAlloc, ((4 * 1000 + 16) & ~7) + 8);

    EXPECT_EQ(TLIBCMResultSetCoreError(r, 999, 0x2000), 0);
    EXPECT_EQ(TLIBCMResultCoreErrorsGet(r)[999], 0x2000);
    TLIBCErrSetCode(0);
    // Index 1000 is one past the last of 1000 codes.
    EXPECT_EQ(TLIBCMResultSetCoreError(r, 1000, 1), -1);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);

    EXPECT_EQ(TLIBCMResultPluginSuccess(r), 1);
    EXPECT_EQ(TLIBCMResultSetPluginError(r), 0);
    EXPECT_EQ(TLIBCMResultPluginSuccess(r), 0);
    // Init with zero codes clears the plugin error and leaves no core errors.
    r = TLIBCMResultInit(r, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TLIBCMResultPluginSuccess(r), 1);
    EXPECT_EQ(TLIBCMResultCoreErrorsGet(r), nullptr);
    TLIBCMResultFree(r);
}

TEST(MResult, NullRecord)
{
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCMResultInit(nullptr, 1, 0), nullptr);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    EXPECT_EQ(TLIBCMResultSetCoreError(nullptr, 0, 1), -1);
    EXPECT_EQ(TLIBCMResultCoreErrorsGet(nullptr), nullptr);
    EXPECT_EQ(TLIBCMResultSetPluginError(nullptr), -1);
    TLIBCErrSetCode(0);
    EXPECT_EQ(TLIBCMResultPluginSuccess(nullptr), 0);
    EXPECT_EQ(TLIBCErrGet(), TLIBC_ERR_BAD_PARAM);
    TLIBCMResultFree(nullptr);
}
