// What the fuzz targets share: the libFuzzer entry point every target defines,
// a reader that takes typed values off the front of an input, and scratch
// files in the appliance's /tmp for parsers that read a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qvxfuzz {

// Takes values off the front of the input; past its end every value is 0 or
// empty, so a target never reads beyond what it was given.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), left_(size) {}

    uint8_t Byte()
    {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return *data_++;
    }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(Byte()) << (8 * i);
        }
        return v;
    }
    // At most max bytes, up to and without the next NUL (consumed).
    std::string Text(size_t max)
    {
        std::string s;
        while (left_ > 0 && s.size() < max) {
            const char c = static_cast<char>(Byte());
            if (c == '\0') {
                break;
            }
            s += c;
        }
        return s;
    }
    std::string_view Rest()
    {
        std::string_view r(reinterpret_cast<const char*>(data_), left_);
        data_ += left_;
        left_ = 0;
        return r;
    }
    size_t Left() const { return left_; }

private:
    const uint8_t* data_;
    size_t left_;
};

// Calls fn(line) with each line of text, its newline cut: a last line
// without a newline is a line too, an empty text has none.
template <class Fn>
void ForEachLine(std::string_view text, const Fn& fn)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end;
        fn(text.substr(at, end - at));
        at = end + 1;
    }
}

// Makes a folder with its parents (an existing one is fine).
void MakeDirs(const std::string& path);
// Writes bytes to path (replacing it, making its folder when missing); aborts when it cannot: a target that
// silently tested nothing would pass.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

// Stops the run with a message, as a crash the fuzzer keeps an input for.
[[noreturn]] void Fail(const char* what);

// A caller's buffer of exactly cb bytes on the heap, so that the sanitizer
// sees any write past it, filled with a byte no answer holds.
class Room {
public:
    explicit Room(size_t cb) : buf_(cb > 0 ? cb : 1, '\x7f'), cb_(cb) {}
    char* data() { return buf_.data(); }
    int size() const { return static_cast<int>(cb_); }
    // A NUL within the buffer's bytes.
    bool Terminated() const { return cb_ > 0 && memchr(buf_.data(), '\0', cb_) != nullptr; }
    std::string Text() const { return Terminated() ? std::string(buf_.data()) : std::string(); }

private:
    std::vector<char> buf_;
    size_t cb_;
};

// Fails unless the answer a reader says it gave is terminated in its buffer.
void RequireTerminated(const Room& room, const char* what);

// Fails unless a record's fixed text field holds its NUL.
template <size_t N>
void RequireField(const char (&field)[N], const char* what)
{
    if (memchr(field, '\0', N) == nullptr) {
        Fail(what);
    }
}

// The appliance's fake tool answers this text, with status 0, to every call
// from now on.
void ToolAnswer(const char* tool, std::string_view text);
// Drops the records of the fake tools' calls: a million runs of a target
// that runs tools would otherwise fill the appliance with them.
void ForgetToolCalls();

// Must run inside the simulated appliance: targets write to its /tmp. Also
// silences the library's log below LOG_CRIT.
void RequireAppliance();

}  // namespace qvxfuzz
