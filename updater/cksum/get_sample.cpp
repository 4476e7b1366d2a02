/*
 * Finds a file's sample as the checksum list records it: its length, the sample's position and the
 * sum of up to four bytes there. The verifier passes in the listed position and compares what
 * comes out with the listed values.
 */
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvx/io.h"
#include "qvx/raii.h"
#include "updater/cksum.h"

// Where the four-byte sample starts: the list records the file's length plus
// the offset, so a list made for a file of another length points elsewhere.
static int SampleOffset(int32_t pos, int32_t size, int32_t* offset)
{
    int32_t off;
    if (pos >= 0) {
        // pos 1030 with size 1000 gives 30; any pos below size gives a negative off, which is
        // refused.
        off = static_cast<int32_t>(static_cast<uint32_t>(pos) - static_cast<uint32_t>(size));
        if (off < 0) {
            return CKSUM_ERR_SAMPLE_POS;
        }
    } else {
        // A negative pos asks for a random offset inside the file.
        off = static_cast<int32_t>(random() % size);
    }
    // A sample running past the end moves back: with size 1000, off 998 becomes 994. With off 3 or
    // less it starts at size - 4, or at 0 for files under 4 bytes.
    if (static_cast<int64_t>(off) + 4 > size) {
        if (off > 3) {
            off -= 4;
        } else {
            off = size <= 3 ? 0 : size - 4;
        }
    }
    *offset = off;
    return 0;
}

static int SumBytes(const char* path, int32_t offset, int32_t size, int* sum)
{
    qvx::Fd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        return CKSUM_ERR_OPEN;
    }
    if (lseek(fd.get(), offset, SEEK_SET) == static_cast<off_t>(-1)) {
        return CKSUM_ERR_SEEK;
    }
    unsigned char sample[4] = {0, 0, 0, 0};
    // A file under four bytes reads only its length; the rest of the sample stays 0.
    size_t want = size >= 0 && size < 4 ? static_cast<size_t>(size) : 4;
    if (qvx::ReadFull(fd.get(), sample, want) != want) {
        return CKSUM_ERR_READ;
    }
    *sum = sample[0] + sample[1] + sample[2] + sample[3];
    return 0;
}

int CKSUMIGetSample(const char* path, int* pos, int* sum, int* size)
{
    if (path == nullptr || pos == nullptr || sum == nullptr || size == nullptr) {
        return CKSUM_ERR_STAT;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        return CKSUM_ERR_STAT;
    }
    // Lengths are 32-bit values in the list.
    int32_t length = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    int32_t offset = 0;
    int sampleSum = 0;
    if (S_ISBLK(st.st_mode)) {
        // Devices and FIFOs are never opened: each type gets a fixed position and sum, and length
        // 0.
        offset = 117, sampleSum = 2552, length = 0;
    } else if (S_ISCHR(st.st_mode)) {
        offset = 130, sampleSum = 1814, length = 0;
    } else if (S_ISFIFO(st.st_mode)) {
        offset = 51, sampleSum = 1824, length = 0;
    } else if (length == 0) {
        offset = 0, sampleSum = 2767;
    } else {
        int ret = SampleOffset(*pos, length, &offset);
        if (ret != 0) {
            return ret;
        }
        if (S_ISLNK(st.st_mode)) {
            // lstat leaves a link unfollowed, and its sum is its offset.
            sampleSum = offset;
        } else if ((ret = SumBytes(path, offset, length, &sampleSum)) != 0) {
            return ret;
        }
    }
    *pos = offset;
    *sum = sampleSum;
    *size = length;
    return 0;
}
