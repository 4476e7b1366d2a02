#include "run/run.h"

namespace qvx::updater {

void Progress(Run* run, char stage, int value)
{
    run->stage = stage;
    UPDTSetProgress(stage, value);
}

}  // namespace qvx::updater
