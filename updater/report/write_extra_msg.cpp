#include "core/conf.h"
#include "updater/report.h"

int UPDTWriteExtraMsg(const char* sentence)
{
    return TLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, UPDT_MESSAGE_KEY, sentence, UPDT_MESSAGE_FORMAT);
}
