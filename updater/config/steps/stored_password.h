// The stored passwords of the notification services and their two older
// forms. Scrambled bytes may be 0 anywhere, so neither form is handled as a C
// string: the scrambled form carries all bytes and one 0 byte after them.
#pragma once

#include <string>

namespace qvx::updater {

// Where one stored password lives: a key of a settings file, or a key of one
// section of a sectioned file.
struct StoredPassword {
    const char* file;
    const char* section;  // nullptr: a key of the whole file
    const char* key;
    int size;          // bytes read for the value
    const char* step;  // the step's name, for its messages
};

// The Base64 of text's scrambled bytes and a 0 byte after them; "" when it
// cannot be scrambled.
std::string ScrambledForm(const char* text);

// The companion key that marks the value of key as in the current form.
std::string FormMarker(const char* key);

// Turns a scrambled-form value into the current enciphered form and marks it
// with the companion key "<key>_form" = "2" beside it, so that a later run
// leaves the converted value alone. A value of the settings file is read and
// written under one hold of the settings lock. 0 when done or nothing to do,
// -1 on failure (the old value stays).
int ReencipherStoredPassword(const StoredPassword& where);

}  // namespace qvx::updater
