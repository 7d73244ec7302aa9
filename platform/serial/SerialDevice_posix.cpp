/*
 * Drives a tty through one non-blocking descriptor, with -1 standing for closed. Line settings go
 * through a termios: decode turns one into named fields, and setState decodes the caller's raw
 * state again to find which fields were changed before sending the result to the device. Reads
 * take only what has already arrived, and waiting for input is a separate poll. The stored
 * time-outs affect write alone; the read values are merely kept for the caller.
 */
#include "serial/SerialDevice.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform
{

namespace
{

using Clock = std::chrono::steady_clock;

struct Speed {
    uint32_t baud;
    speed_t code;
};
// One table serves both directions, so a speed that reads as a number can also be set. Any other
// code reads as 0, and 0 has no entry, so it cannot be newly requested.
constexpr Speed kSpeeds[] = {{50, B50},         {75, B75},        {110, B110},     {134, B134},
                             {150, B150},       {200, B200},      {300, B300},     {600, B600},
                             {1200, B1200},     {1800, B1800},    {2400, B2400},   {4800, B4800},
                             {9600, B9600},     {19200, B19200},  {38400, B38400}, {57600, B57600},
                             {115200, B115200}, {230400, B230400}};

uint32_t baudOf(speed_t code)
{
    for (const Speed& s : kSpeeds) {
        if (s.code == code)
            return s.baud;
    }
    return 0;
}

bool codeOf(uint32_t baud, speed_t& code)
{
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// Never negative, because poll takes a negative time as waiting without end. A remainder below one
// millisecond is cut to 0 and counts as expired.
int millisLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

QString SerialDevice::standardDevice(int index)
{
    return QStringLiteral("/dev/ttyS%1").arg(index);
}

bool SerialDevice::isOpen() const
{
    return m_fd >= 0;
}

int SerialDevice::handle() const
{
    return m_fd;
}

// The new descriptor is opened and locked before the old one is closed, so a failed open leaves
// the device already held as it was. O_NONBLOCK keeps the open from waiting for carrier and lets
// reads and writes return at once; O_NOCTTY keeps the tty from becoming the controlling terminal.
bool SerialDevice::open(const QString& devicePath)
{
    const QByteArray path = QFile::encodeName(devicePath);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Root passes the terminal's exclusive mode, so the lock is what keeps two holders apart.
    if (!isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    if (isOpen())
        close();
    m_fd = fd;
    m_timeouts = Timeouts{};
    return true;
}

// Exclusive mode belongs to the terminal, not the descriptor, so it is lifted while the descriptor
// is still usable. m_fd is cleared even when closing fails, which makes a second call harmless.
bool SerialDevice::close()
{
    if (m_fd < 0)
        return true;
    ::ioctl(m_fd, TIOCNXCL);
    ::flock(m_fd, LOCK_UN);
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    return closed;
}

namespace
{

// Both decode and setState use these masks, so a state that setState made binary reads back as
// binary. A flag added here changes the test and the switch together.
constexpr tcflag_t kRawInput =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
constexpr tcflag_t kRawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// The named fields as a state reads.
LineSettings decode(const termios& t)
{
    LineSettings s;
    s.raw = t;
    s.baudRate = baudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.byteSize = 5;
        break;
    case CS6:
        s.byteSize = 6;
        break;
    case CS7:
        s.byteSize = 7;
        break;
    default:
        s.byteSize = 8;
    }
    // PARODD means odd under plain parity but mark once CMSPAR is set, hence 1 or 2 without CMSPAR
    // and 3 or 4 with it. Without PARENB the other two flags are ignored.
    s.parity = !(t.c_cflag & PARENB)  ? 0
               : (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? 3 : 4)
                                      : ((t.c_cflag & PARODD) ? 1 : 2);
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    s.binary = !(t.c_iflag & kRawInput) && !(t.c_oflag & OPOST) && !(t.c_lflag & kRawLocal) &&
               (t.c_cflag & (CREAD | CLOCAL)) == (CREAD | CLOCAL);
    return s;
}

// The range check guards the table index: 7 gives sizes[2], which is CS7.
bool setByteSize(termios& t, uint8_t byteSize)
{
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (byteSize < 5 || byteSize > 8)
        return false;
    t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[byteSize - 5];
    return true;
}

// The table follows the numbering decode produces. All three flags are cleared first; otherwise
// going from mark (3) to even (2) would leave PARODD and CMSPAR set.
bool setParity(termios& t, uint8_t parity)
{
    const tcflag_t flags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                              PARENB | CMSPAR};
    if (parity > 4)
        return false;
    t.c_cflag = (t.c_cflag & ~(PARENB | PARODD | CMSPAR)) | flags[parity];
    return true;
}

} // namespace

bool SerialDevice::getState(LineSettings& settings) const
{
    termios t{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0)
        return false;
    settings = decode(t);
    return true;
}

// All changes are made on the copy t, so a refused field returns false before the device is
// touched.
bool SerialDevice::setState(const LineSettings& settings)
{
    if (m_fd < 0)
        return false;
    const LineSettings found = decode(settings.raw);
    termios t = settings.raw;
    if (settings.binary && !found.binary) {
        // Software flow control would swallow frame bytes 0x11 and 0x13; hardware flow
        // control stays as it is.
        t.c_iflag &= ~kRawInput;
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~kRawLocal;
        t.c_cflag |= CREAD | CLOCAL;
    }
    // An unlisted speed decodes as 0 on both sides when written back unchanged, so this step is
    // skipped and the code in raw stays.
    if (settings.baudRate != found.baudRate) {
        speed_t code;
        if (!codeOf(settings.baudRate, code) || cfsetispeed(&t, code) != 0 ||
            cfsetospeed(&t, code) != 0)
            return false;
    }
    if (settings.byteSize != found.byteSize && !setByteSize(t, settings.byteSize))
        return false;
    if (settings.parity != found.parity && !setParity(t, settings.parity))
        return false;
    if (settings.stopBits != found.stopBits) {
        if (settings.stopBits == 0)
            t.c_cflag &= ~CSTOPB;
        else if (settings.stopBits == 2)
            t.c_cflag |= CSTOPB;
        else
            return false; // one and a half stop bits do not exist here
    }
    return ::tcsetattr(m_fd, TCSANOW, &t) == 0;
}

bool SerialDevice::getTimeouts(Timeouts& timeouts) const
{
    if (m_fd < 0)
        return false;
    timeouts = m_timeouts;
    return true;
}

bool SerialDevice::setTimeouts(const Timeouts& timeouts)
{
    if (m_fd < 0)
        return false;
    m_timeouts = timeouts;
    return true;
}

bool SerialDevice::purge(bool input, bool output)
{
    if (m_fd < 0)
        return false;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return ::tcflush(m_fd, which) == 0;
}

// Bytes gathered before a failure are returned first; the -1 comes from a later call that finds
// nothing more to read. A result of 0 means the line is quiet, not gone.
int SerialDevice::readAvailable(char* buffer, int maxBytes)
{
    if (m_fd < 0)
        return -1;
    int got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(m_fd, buffer + got, size_t(maxBytes - got));
        if (n > 0) {
            got += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // A port left with VMIN = VTIME = 0 answers an empty line with 0, not EAGAIN: only a
        // hang-up makes that 0 the end of the line.
        if (n == 0 && !hungUp())
            break;
        return got > 0 ? got : -1; // end of file or an error: the line is gone
    }
    return got;
}

bool SerialDevice::hungUp() const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// A hang-up also counts as readable, so the caller goes on to readAvailable and learns of the loss
// there.
bool SerialDevice::waitReadable(int ms) const
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

int SerialDevice::write(const char* data, int count)
{
    if (m_fd < 0)
        return -1;
    // The product is taken in 64 bits. With a multiplier of 2, a constant of 50 and 10 bytes, the
    // deadline is 70 ms away.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(qint64(m_timeouts.writeTotalMultiplier) * count +
                                                 m_timeouts.writeTotalConstant);
    // With both values 0 there is no deadline, and the poll below waits as long as the device
    // takes no bytes.
    const bool hasTotal = m_timeouts.writeTotalMultiplier || m_timeouts.writeTotalConstant;
    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, data + written, size_t(count - written));
        if (n > 0) {
            written += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return written > 0 ? written : -1;
        pollfd p{m_fd, POLLOUT, 0};
        const int wait = hasTotal ? millisLeft(deadline) : -1;
        // Running out of time is no failure: the count so far is returned, which may be short or
        // 0.
        if (hasTotal && wait == 0)
            break;
        if (::poll(&p, 1, wait) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            break;
    }
    return written;
}

} // namespace platform
