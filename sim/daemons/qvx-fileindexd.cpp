// A stand-in for the file-index daemon: it listens on "/tmp/fileindexd.sck",
// reads each 500-byte request (a 32-bit little-endian operation, then the
// share name) and appends "OP NAME" as one line of
// /.qvx-sim/state/fileindexd/requests, then answers as
// /.qvx-sim/state/fileindexd/answer says at that moment:
//   a number      that 32-bit little-endian word (no file: 0)
//   "close"       closes without answering
//   "silent"      keeps the connection open without answering
// It writes "ready\n" to /.qvx-sim/state/fileindexd/ready once it listens.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kSocket[] = "/tmp/fileindexd.sck";
const std::string kDir = "/.qvx-sim/state/fileindexd";

std::string Answer()
{
    std::ifstream in(kDir + "/answer");
    std::string word;
    in >> word;
    return word;
}

void Append(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, text.data(), text.size());
        close(fd);
    }
}

bool ReadAll(int fd, unsigned char* buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main()
{
    mkdir("/.qvx-sim/state", 0755);
    mkdir(kDir.c_str(), 0755);
    unlink(kSocket);
    int srv = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, kSocket, sizeof(kSocket));
    if (srv < 0 || bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(srv, 16) != 0) {
        perror("fileindexd");
        return 1;
    }
    Append(kDir + "/ready", "ready\n");
    std::vector<int> silent;  // kept open until the daemon ends
    for (;;) {
        int fd = accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const std::string answer = Answer();
        unsigned char req[500];
        if (!ReadAll(fd, req, sizeof(req))) {
            close(fd);
            continue;
        }
        const uint32_t op = req[0] | req[1] << 8 | req[2] << 16 | static_cast<uint32_t>(req[3]) << 24;
        std::string name(reinterpret_cast<char*>(req + 4), strnlen(reinterpret_cast<char*>(req + 4), 493));
        bool zeros = true;
        for (size_t i = 4 + name.size(); i < sizeof(req); i++) {
            zeros = zeros && req[i] == 0;
        }
        Append(kDir + "/requests", std::to_string(op) + " " + name + (zeros ? "" : " (garbage after the name)") + "\n");
        if (answer == "silent") {
            silent.push_back(fd);
            continue;
        }
        if (answer != "close") {
            const auto word = static_cast<uint32_t>(answer.empty() ? 0 : std::strtol(answer.c_str(), nullptr, 10));
            const unsigned char out[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                          static_cast<unsigned char>(word >> 16),
                                          static_cast<unsigned char>(word >> 24)};
            (void)!write(fd, out, sizeof(out));
        }
        close(fd);
    }
}
