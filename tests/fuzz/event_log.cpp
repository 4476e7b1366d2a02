// An event record written into a stored, damaged ring under a small maximum,
// and an event's message taken from a damaged events file. A record the
// writer reports written stands whole just before the ring's end, inside
// the file, below the maximum unless the file was larger already; a second
// record goes in as well. A message has each "@n" with a text replaced by
// that text, and the rest as the file's value has it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "core/conf.h"
#include "fuzz_input.h"
#include "qvx/le.h"
#include "services/eventlog.h"

namespace {

const char kRing[] = "/tmp/fuzz-event.log";

// The record the writer writes, its time aside.
std::string Composed(int level, int code, const std::string (&texts)[4])
{
    unsigned char* rec = nullptr;
    const int len =
        LOGIRecordCompose(&rec, level, code, texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str());
    std::string out(reinterpret_cast<const char*>(rec), static_cast<size_t>(len));
    free(rec);
    return out.empty() ? out : out.replace(4, 4, 4, '\0');
}

void CheckWritten(const std::string& record, int64_t sizeBefore)
{
    const std::string ring = qvxfuzz::ReadFile(kRing);
    if (ring.size() < TENV_LOG_HEAD_SIZE || ring.compare(0, 4, "TENV") != 0) {
        qvxfuzz::Fail("a ring written without its header");
    }
    const auto* head = reinterpret_cast<const unsigned char*>(ring.data());
    const int64_t first = qvx::le::Get32(head + TENV_LOG_FIRST_OFF);
    const int64_t end = qvx::le::Get32(head + TENV_LOG_END_OFF);
    if (first < TENV_LOG_HEAD_SIZE || first > static_cast<int64_t>(ring.size()) ||
        end < TENV_LOG_HEAD_SIZE + static_cast<int64_t>(record.size()) || end > static_cast<int64_t>(ring.size())) {
        qvxfuzz::Fail("a header offset outside the ring");
    }
    if (end > std::max<int64_t>(qvx::eventlog::MaxSize(), sizeBefore)) {
        qvxfuzz::Fail("the ring grew past its maximum");
    }
    std::string got = ring.substr(static_cast<size_t>(end) - record.size(), record.size());
    if (got.replace(4, 4, 4, '\0') != record) {
        qvxfuzz::Fail("the record does not stand whole before the ring's end");
    }
}

int64_t SizeOf(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : 0;
}

void Ring(qvxfuzz::Input& in)
{
    const int level = in.Byte() % 4;
    const uint32_t code = in.U32();
    qvx::eventlog::SetMaxSize(64 + static_cast<int>(in.U32() % 4096));
    std::string texts[4];
    for (std::string& t : texts) {
        t = in.Text(64);
    }
    qvxfuzz::WriteFile(kRing, in.Rest());
    const std::string record = Composed(level, static_cast<int>(code), texts);
    for (int i = 0; i < 2; i++) {
        const int64_t before = SizeOf(kRing);
        const int rc = LOGIRecordWrite(kRing, level, static_cast<int>(code), texts[0].c_str(), texts[1].c_str(),
                                       texts[2].c_str(), texts[3].c_str());
        const bool fits = static_cast<int64_t>(record.size()) <= qvx::eventlog::MaxSize() - TENV_LOG_HEAD_SIZE - 2;
        if (rc == 0) {
            CheckWritten(record, before);
        } else if (i == 1 && fits) {
            qvxfuzz::Fail("a ring the writer wrote into refuses the next record");
        }
    }
}

// The events file: lines of the fuzzer's without a section of their own,
// then the target's section holding its one key, a code no earlier run
// asked for: the messages of a section once read are kept for the life of
// the process, so a key must never have stood in an earlier file.
void Texts(qvxfuzz::Input& in)
{
    static uint32_t runs;
    const uint32_t code = (++runs << 8) | in.Byte();
    char key[16];
    char section[16];
    snprintf(key, sizeof(key), "%X", code);
    snprintf(section, sizeof(section), "%X", code & 0xFFF00000u);
    std::string before = in.Text(1024);
    std::replace(before.begin(), before.end(), '[', '(');
    std::string message = in.Text(256);
    std::erase_if(message, [](char c) { return c == '\n' || c == '\r'; });
    std::string texts[4];
    for (std::string& t : texts) {
        t = in.Text(16);
    }
    const std::string path = std::string(TENV_EVENT_TEXT_DIR) + "enu/events";
    qvxfuzz::WriteFile(path, before + "\n[" + section + "]\n" + key + "=" + message + "\n");
    char* got = TENVLogEventTextGet(static_cast<int>(code), "enu", texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                    texts[3].c_str());
    std::string value(4096, '\0');
    const bool found = TLIBCFileGetSectionValue(path.c_str(), section, key, value.data(), 4096) == 0;
    value.resize(strlen(value.c_str()));
    if (got == nullptr) {
        return;
    }
    std::string want;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '@' && i + 1 < value.size() && value[i + 1] >= '1' && value[i + 1] <= '4' &&
            !texts[value[i + 1] - '1'].empty()) {
            want += texts[value[++i] - '1'];
        } else {
            want += value[i];
        }
    }
    if (!found || want != got) {
        qvxfuzz::Fail("an event's message is not its value with the texts put in");
    }
    free(got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qvxfuzz::RequireAppliance();
    qvx::eventlog::SetRetryPause(0);
    qvxfuzz::Input in(data, size);
    if ((in.Byte() & 1) == 0) {
        Ring(in);
    } else {
        Texts(in);
    }
    return 0;
}
