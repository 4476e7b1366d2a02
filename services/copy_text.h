// Texts copied into the fixed fields of the services' records.
#pragma once

#include "qvx/copy_text.h"

namespace qvx::services {

using qvx::CopyText;

}  // namespace qvx::services
