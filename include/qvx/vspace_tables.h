// The virtual-layer framework over a layer table given by the caller
// (TENVVSpaceCanDo, TENVVSpaceCreate, TENVVSpaceDelete and
// TENVVSpaceDeleteAll walk gVSpaceImplement), so that a test can drive it
// with rows of its own.
#pragma once

#include "storage/vspace.h"

namespace qvx::vspace {

int CanDoInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int action, int typeMask, int* pOut);
int CreateInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, void* pConfig, char* szBuf, int cbBuf);
int DeleteInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, int type, char* szBuf, int cbBuf);
int DeleteAllInTable(const VSPACE_IMPLEMENT* table, SPACE_INFO* pSpace, char* szBuf, int cbBuf);

}  // namespace qvx::vspace
