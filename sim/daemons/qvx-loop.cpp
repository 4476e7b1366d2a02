// Puts a file system image behind a block device of the appliance (a loop
// device under the appliance's own name, "/dev/tenvboot2", "/dev/sda1" ...).
//
//   qvx-loop IMAGE NODE PIDFILE [OFFSET SIZE]
//
// With OFFSET and SIZE (bytes) the device shows only that window of the
// image: a partition of a disk image (this kernel reads no partition tables).
//
// Takes a free loop device of this machine, attaches IMAGE to it with the
// kernel's auto-clear flag, makes NODE a block device node of it, and leaves a
// holder process in the background that keeps the device open; PIDFILE gets
// the holder's pid. When the holder ends (killed by the next reset, or with
// the appliance's PID namespace) the device is closed for the last time and
// the kernel detaches it: a loop device never outlives its appliance, even
// when nothing runs a clean-up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

int Fail(const char* what, const char* arg)
{
    fprintf(stderr, "qvx-loop: %s %s: %s\n", what, arg, strerror(errno));
    return 1;
}

// major:minor of loop device n as this machine's sysfs gives it.
bool LoopDevNumber(int n, dev_t* dev)
{
    char path[96];
    snprintf(path, sizeof(path), "/sys/devices/virtual/block/loop%d/dev", n);
    FILE* fp = fopen(path, "r");
    if (fp == nullptr) {
        return false;
    }
    unsigned ma = 0, mi = 0;
    bool ok = fscanf(fp, "%u:%u", &ma, &mi) == 2;
    fclose(fp);
    *dev = makedev(ma, mi);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        fprintf(stderr, "usage: qvx-loop IMAGE NODE PIDFILE [OFFSET SIZE]\n");
        return 2;
    }
    const unsigned long long offset = argc == 6 ? strtoull(argv[4], nullptr, 10) : 0;
    const unsigned long long size = argc == 6 ? strtoull(argv[5], nullptr, 10) : 0;
    const char* image = argv[1];
    const char* node = argv[2];
    const char* pidfile = argv[3];

    int img = open(image, O_RDWR | O_CLOEXEC);
    if (img < 0) {
        return Fail("cannot open", image);
    }
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0) {
        return Fail("cannot open", "/dev/loop-control");
    }

    // Other appliances take free devices at the same time: a device taken
    // between the question and the attach is busy, so ask again.
    int dev = -1;
    for (int attempt = 0; attempt < 100 && dev < 0; ++attempt) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0) {
            return Fail("no free loop device for", image);
        }
        dev_t num;
        if (!LoopDevNumber(n, &num)) {
            usleep(1000);
            continue;
        }
        unlink(node);
        if (mknod(node, S_IFBLK | 0660, num) != 0) {
            return Fail("cannot make", node);
        }
        int fd = open(node, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return Fail("cannot open", node);
        }
        if (ioctl(fd, LOOP_SET_FD, img) != 0) {
            close(fd);
            if (errno == EBUSY) {
                continue;
            }
            unlink(node);
            return Fail("cannot attach", image);
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        info.lo_offset = offset;
        info.lo_sizelimit = size;
        snprintf(reinterpret_cast<char*>(info.lo_file_name), sizeof(info.lo_file_name), "%s", image);
        if (ioctl(fd, LOOP_SET_STATUS64, &info) != 0) {
            int e = errno;
            ioctl(fd, LOOP_CLR_FD, 0);
            close(fd);
            unlink(node);
            errno = e;
            return Fail("cannot set auto-clear on", node);
        }
        dev = fd;
    }
    close(ctl);
    close(img);
    if (dev < 0) {
        errno = EBUSY;
        return Fail("no loop device could be attached for", image);
    }

    pid_t pid = fork();
    if (pid < 0) {
        ioctl(dev, LOOP_CLR_FD, 0);
        return Fail("cannot fork for", node);
    }
    if (pid > 0) {
        FILE* fp = fopen(pidfile, "w");
        if (fp == nullptr || fprintf(fp, "%d\n", static_cast<int>(pid)) < 0 || fclose(fp) != 0) {
            kill(pid, SIGKILL);
            return Fail("cannot write", pidfile);
        }
        return 0;
    }

    // The holder: nothing to do but keep the device open until it is killed.
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) {
            close(null);
        }
    }
    if (chdir("/") != 0) {
        _exit(1);
    }
    for (;;) {
        pause();
    }
}
