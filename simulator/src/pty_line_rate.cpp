// Kept apart from anything that includes <termios.h>: the kernel's termios2 definitions clash
// with the C library's.
#include <sys/ioctl.h>

#if defined(__linux__)
#include <asm/termbits.h>
#else
#include <termios.h>
#endif

namespace vorlane_board {

int pty_line_rate(int fd) {
#if defined(__linux__)
    // termios2 carries the rate as a number, so rates without a B-constant read back as set.
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
    return static_cast<int>(tio.c_ospeed);
#else
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return 0;
    return static_cast<int>(::cfgetospeed(&tio));  // BSD-style systems store the rate itself
#endif
}

}  // namespace vorlane_board
