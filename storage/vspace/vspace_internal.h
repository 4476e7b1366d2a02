// What the readers of the layer status file share: opening it, splitting one
// of its lines, and the layer table looked up by name or type.
//
// Files of this folder, leaves first: vspace_status_line,
// vspace_layer_lock, vspace_layer_file_archive, vspace_layer_open,
// vspace_layer_entry_parse, vspace_layer_entry_to_str, vspace_layer_get,
// vspace_layer_set, vspace_layer_delete, vspace_layer_space_path_get,
// vspace_layer_path_get, vspace_layer_init, vspace_layer_num_get,
// vspace_stack (vspace_stack.h), vspace_info_check, space_uuid_get, vspace_common_input_get.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "core/szhash.h"
#include "qvx/line_reader.h"
#include "storage/vspace_layer.h"

namespace vspace {

// The layer table row of a name or type bit, or NULL.
const VSpaceLayerName* LayerByName(std::string_view name);
const VSpaceLayerName* LayerByType(int type);

// A status file opened with an fopen mode, never through a link and only
// when it is a regular file; NULL with errno.
FILE* OpenStatusFile(const char* path, const char* szMode);

// One line of the status file, KEY="ENTRY": the key is the text before the
// first '=' (which a double quote must follow), the entry runs from that quote
// to the last one (to the line end when there is none). false for any other
// line.
bool SplitStatusLine(std::string_view line, std::string_view* key, std::string_view* entry);

// The value of the entry's SPACE item, up to the next comma ("" when none).
std::string_view SpaceItemOf(std::string_view entry);

using LineReader = qvx::LineReader;

// The lookups' walk: opens the status file for reading under the exclusive
// lock and hands each entry, parsed into a fresh hash, to visit (parsed false:
// the entry does not parse, which is logged) until visit says stop. 0 when the
// walk ran, -1 when the file cannot be opened (0x8100) or no hash made.
enum class Visit { kNext, kStop };
int WalkEntries(const std::function<Visit(bool parsed, const TLIBSZHASH* hash)>& visit);

// Copies text into a caller's buffer; false (0x0100) when it does not fit.
bool CopyOut(std::string_view text, char* szBuf, int cbBuf);

// The value of a key of the hash, "" when it is absent.
inline const char* ValueOf(const TLIBSZHASH* hash, const char* key)
{
    const char* v = TLIBCSzHashGetValue(hash, key);
    return v != nullptr ? v : "";
}

}  // namespace vspace
