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
    const char* step;  // the step's name, for its messages
    // The key of the settings file that marks the whole store as in the
    // current form; nullptr where the value's own mark lives in the settings
    // file and is the store's too (its writers keep keys they do not know).
    const char* storeMark;
};

// The Base64 of text's scrambled bytes and a 0 byte after them; "" when it
// cannot be scrambled.
std::string ScrambledForm(const char* text);

// The companion key that marks the value of key as in the current form.
std::string FormMarker(const char* key);

// The value of key in file (a key of the whole file), read whole whatever its
// length: 1 with it in *value, 0 when there is none (no file, no key, an
// empty value), -1 (logged) when it cannot be read.
int ReadStoredValue(const char* file, const char* key, std::string* value);

// Turns a scrambled-form value into the current enciphered form and marks it
// with the companion key "<key>_form" = "2" beside it, so that a later run
// leaves the converted value alone. The store's mark says the whole store is
// in the current form: a value beside it is never converted. A boot run
// writes that mark once the store holds nothing to convert (no value, a
// marked one, or one it has just converted): from then on only this
// system's software writes the store. The update run marks only a value it
// converts: the old system's software may still store the old form before
// the reboot. Read and written under one hold of the settings lock. 0 when
// done or nothing to do, -1 on failure (the old value stays).
int ReencipherStoredPassword(const StoredPassword& where);

}  // namespace qvx::updater
