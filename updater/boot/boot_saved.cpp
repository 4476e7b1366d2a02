/*
 * Keeps one saved state per patch row and one for the checksum list, all none after
 * BootSavedReset.
 */
#include "boot_saved.h"
#include "updater/state.h"

static BootSaved s_rows[UPDT_PATCH_MAX];
static BootSaved s_cksum;

static BootSaved* Slot(int row)
{
    if (row == BOOT_SAVED_CKSUM_ROW) {
        return &s_cksum;
    }
    // Any other row has no slot: a set is dropped and a read gives none.
    return row >= 0 && row < UPDT_PATCH_MAX ? &s_rows[row] : nullptr;
}

void BootSavedReset(void)
{
    for (BootSaved& s : s_rows) {
        s = BOOT_SAVED_NONE;
    }
    s_cksum = BOOT_SAVED_NONE;
}

void BootSavedSet(int row, BootSaved state)
{
    if (BootSaved* s = Slot(row)) {
        *s = state;
    }
}

BootSaved BootSavedGet(int row)
{
    BootSaved* s = Slot(row);
    return s != nullptr ? *s : BOOT_SAVED_NONE;
}
