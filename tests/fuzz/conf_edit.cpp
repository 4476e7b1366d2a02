// The editor's round trip: one key set in a damaged or planted file. The key
// ends up on exactly one line and every other line comes back unchanged.
#include <string>
#include <vector>

#include "core/conf.h"
#include "fuzz_input.h"

namespace {

const char kFile[] = "/tmp/fuzz-edit.conf";
const char kKey[] = "fuzzkey";

// The lines of a text (a last line without newline counts as one), those of
// the key apart.
std::vector<std::string> OtherLines(std::string_view text, int* keyLines)
{
    std::vector<std::string> out;
    *keyLines = 0;
    qvxfuzz::ForEachLine(text, [&](std::string_view line) {
        std::string probe(line);
        if (TLIBCFileLineKeyMatch(probe.data(), kKey) == 1) {
            ++*keyLines;
        } else {
            out.emplace_back(line);
        }
    });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvxfuzz::Input in(data, size);
    std::string value = in.Text(16);
    // A value is one line: the caller keeps newlines out of it.
    std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
    const std::string_view before = in.Rest();
    // The readers take a line up to its newline; a NUL byte inside a line is
    // outside what a text file holds.
    if (before.find('\0') != std::string_view::npos) {
        return 0;
    }
    qvxfuzz::WriteFile(kFile, before);
    if (TLIBCFileSetKeyValue(kFile, kKey, value.c_str(), nullptr) != 1) {
        qvxfuzz::Fail("setting a key failed");
    }
    const std::string after = qvxfuzz::ReadFile(kFile);
    int keysBefore = 0;
    int keysAfter = 0;
    if (OtherLines(before, &keysBefore) != OtherLines(after, &keysAfter)) {
        qvxfuzz::Fail("a line other than the key's changed");
    }
    if (keysAfter != 1) {
        qvxfuzz::Fail("the key is not on exactly one line");
    }
    return 0;
}
