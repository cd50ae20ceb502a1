/*
 * Translates between DCB fields and the kernel's termios2, which is always read first, changed in
 * memory and then written back, so flags not named here survive. MakeLineRaw turns off the tty's
 * own processing, ApplyLineSettings sets framing, flow control and rate, and ReadLineSettings does
 * the reverse for the line fields. The small setters touch only the structure and report values
 * they cannot express; GetLine and SetLine are the only steps that reach the device, and they turn
 * errno into a platform error code.
 */
#include "ports/hostserial/termios_line.h"

// termios2 and its ioctls; <termios.h> would clash with these definitions.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

namespace platform::ports {
namespace {

// A real UART reaches a requested rate only to within its clock divider.
constexpr double RateTolerance = 0.03;

DWORD HostError(int error) {
    switch (error) {
    case EIO:
    case ENODEV:
    case ENXIO:
        return ERROR_DEV_NOT_EXIST;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool GetLine(int fd, termios2& line, DWORD& error) {
    if (ioctl(fd, TCGETS2, &line) != 0) {
        error = HostError(errno);
        return false;
    }
    return true;
}

// TCSETS2 takes effect at once: it neither waits for pending output nor drops unread input.
bool SetLine(int fd, const termios2& line, DWORD& error) {
    if (ioctl(fd, TCSETS2, &line) != 0) {
        error = HostError(errno);
        return false;
    }
    return true;
}

bool SetDataBits(termios2& line, BYTE byteSize) {
    tcflag_t size = 0;
    switch (byteSize) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return false;
    }
    line.c_cflag = (line.c_cflag & ~CSIZE) | size;
    return true;
}

bool SetParity(termios2& line, BYTE parity) {
    // Old parity bits go first, since the cases below only add bits; NOPARITY then needs nothing
    // more.
    line.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    line.c_iflag &= ~INPCK;
    switch (parity) {
    case NOPARITY:
        return true;
    case ODDPARITY:
        line.c_cflag |= PARENB | PARODD;
        break;
    case EVENPARITY:
        line.c_cflag |= PARENB;
        break;
    case MARKPARITY:
        // CMSPAR makes the parity bit constant, and PARODD then selects its value: 1 for mark, 0
        // for space.
        line.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case SPACEPARITY:
        line.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    line.c_iflag |= INPCK;
    return true;
}

bool SetStopBits(termios2& line, BYTE stopBits, BYTE byteSize) {
    switch (stopBits) {
    case ONESTOPBIT:
        line.c_cflag &= ~CSTOPB;
        return true;
    case ONE5STOPBITS:
        // A UART sends one and a half stop bits only with 5-bit characters, where CSTOPB
        // means exactly that.
        if (byteSize != 5) {
            return false;
        }
        line.c_cflag |= CSTOPB;
        return true;
    case TWOSTOPBITS:
        line.c_cflag |= CSTOPB;
        return true;
    default:
        return false;
    }
}

void SetFlowControl(termios2& line, const DCB& dcb) {
    // CRTSCTS covers both directions at once, so a DCB that asks for CTS on output or RTS
    // handshake on input gets both.
    bool hardware = dcb.fOutxCtsFlow != 0 || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    if (hardware) {
        line.c_cflag |= CRTSCTS;
    } else {
        line.c_cflag &= ~CRTSCTS;
    }
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    // IXON lets received XOFF and XON characters pause and resume our output; IXOFF makes the tty
    // send them to hold back the far end.
    if (dcb.fOutX != 0) {
        line.c_iflag |= IXON;
    }
    if (dcb.fInX != 0) {
        line.c_iflag |= IXOFF;
    }
    line.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    line.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
}

void SetRate(termios2& line, DWORD rate) {
    // The rate codes are bit fields for output and, shifted by IBSHIFT, for input. Both are
    // cleared before BOTHER is set, which tells the kernel to use the numbers in c_ospeed and
    // c_ispeed.
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    line.c_ispeed = rate;
    line.c_ospeed = rate;
}

bool RateMatches(speed_t actual, DWORD wanted) {
    double difference = std::abs(static_cast<double>(actual) - static_cast<double>(wanted));
    // For 115200 the margin is 3456: a device running at 112000 passes (3200 off), one at 111000
    // does not (4200 off).
    return difference <= RateTolerance * static_cast<double>(wanted);
}

} // namespace

DWORD MakeLineRaw(int fd) {
    termios2 line{};
    DWORD error = ERROR_SUCCESS;
    if (!GetLine(fd, line, error)) {
        return error;
    }
    // Each of these would alter, drop or act on received bytes: ICRNL turns 0x0D into 0x0A, ISTRIP
    // cuts the eighth bit. IXON and IXOFF can come back through SetFlowControl.
    line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                      IXANY | IUCLC | IMAXBEL);
    line.c_oflag &= ~OPOST;
    line.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    line.c_cflag |= CREAD | CLOCAL;
    // Without HUPCL the last close of the tty does not drop the modem control lines.
    line.c_cflag &= ~HUPCL;
    // With VMIN 0 an empty line reads as 0 bytes, which could not be told from a hang-up;
    // with VMIN 1 and the descriptor non-blocking it reads as EAGAIN.
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    return SetLine(fd, line, error) ? ERROR_SUCCESS : error;
}

DWORD ApplyLineSettings(int fd, const DCB& dcb) {
    termios2 line{};
    DWORD error = ERROR_SUCCESS;
    if (dcb.BaudRate == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!GetLine(fd, line, error)) {
        return error;
    }
    // Framing is checked before SetLine, so a refused value leaves the device as it was.
    if (!SetDataBits(line, dcb.ByteSize) || !SetParity(line, dcb.Parity) ||
        !SetStopBits(line, dcb.StopBits, dcb.ByteSize)) {
        return ERROR_INVALID_PARAMETER;
    }
    SetFlowControl(line, dcb);
    SetRate(line, dcb.BaudRate);
    if (!SetLine(fd, line, error)) {
        return error;
    }
    // The set call can succeed although the driver chose another rate, so the settings are read
    // back. By then the new settings are in force, even if the rate check fails.
    termios2 applied{};
    if (!GetLine(fd, applied, error)) {
        return error;
    }
    if (!RateMatches(applied.c_ospeed, dcb.BaudRate)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

DWORD ReadLineSettings(int fd, DCB& dcb) {
    termios2 line{};
    DWORD error = ERROR_SUCCESS;
    if (!GetLine(fd, line, error)) {
        return error;
    }
    dcb.BaudRate = line.c_ospeed;
    switch (line.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    if ((line.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((line.c_cflag & CMSPAR) != 0) {
        dcb.Parity = (line.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.Parity = (line.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.fParity = dcb.Parity != NOPARITY ? 1 : 0;
    if ((line.c_cflag & CSTOPB) == 0) {
        dcb.StopBits = ONESTOPBIT;
    } else {
        // CSTOPB alone is ambiguous, so ByteSize must already be filled in above. Five data bits
        // set with TWOSTOPBITS therefore read back as ONE5STOPBITS.
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }
    return ERROR_SUCCESS;
}

} // namespace platform::ports
