#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#ifdef _WIN32
namespace platform
{
// The port's device-control block (DCB) byte for byte, so that windows.h stays out of here.
struct NativeLineState {
    alignas(4) unsigned char dcb[28];
};
} // namespace platform
#else
#include <termios.h>
namespace platform
{
using NativeLineState = termios;
}
#endif

namespace platform
{

// Line settings of a serial device: the device's whole state in `raw`, and the named fields
// read from it. Writing changes only the named fields that differ from what `raw` says, so
// settings written back as they were read give the device exactly the state it had (a speed
// outside the speed table included: it reads as 0 and is kept).
struct LineSettings {
    uint32_t baudRate = 0; // 0: a speed this side does not know
    uint8_t byteSize = 0;
    uint8_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0; // 0 one, 1 one and a half, 2 two
    // Bytes pass unchanged (no line editing, echo, signals, translation or XON/XOFF), as a
    // serial line to a device needs; hardware flow control stays as it is.
    bool binary = false;
    NativeLineState raw{};
};

// Read and write time-outs in milliseconds, with the usual meaning: a read ends when the
// requested bytes are in, when more than readInterval passes quiet after a byte came, or at
// readTotalMultiplier x requested + readTotalConstant; a write ends at
// writeTotalMultiplier x bytes + writeTotalConstant.
struct Timeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

// A serial device opened exclusively. On Linux a tty, with an advisory lock on the descriptor
// that every cooperating program takes and the terminal's own exclusive mode; on Windows a COM
// port ("\\.\COM1", or a bare "COM1"), which Windows opens for one holder only.
class SerialDevice
{
public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    bool open(const QString& devicePath);
    // The device of the system's serial port number index (0 for the first): /dev/ttyS0 on
    // Linux, COM1 on Windows.
    static QString standardDevice(int index);
    // Always lets the device go; false when closing reported an error.
    bool close();
    bool isOpen() const;
    // The descriptor, for watching it from an event loop; -1 when closed, and always on
    // Windows, whose event loop watches sockets only (callers then poll).
    int handle() const;
    // The other end is gone (a pulled adapter, a closed pseudo-terminal): nothing will come
    // through this descriptor any more.
    bool hungUp() const;

    bool getState(LineSettings& settings) const;
    bool setState(const LineSettings& settings);
    bool getTimeouts(Timeouts& timeouts) const;
    bool setTimeouts(const Timeouts& timeouts);

    bool purge(bool input, bool output);
    // Takes what has arrived, up to maxBytes, without waiting; -1 when the device failed (for
    // instance its other end went away). The read time-outs are applied by the caller, which
    // keeps one read going across calls.
    int readAvailable(char* buffer, int maxBytes);
    // Waits at most ms for something to read, or for the other end to go; true when either
    // came.
    bool waitReadable(int ms) const;
    // Writes under the write time-out; the number of bytes written, -1 on failure.
    int write(const char* data, int count);

private:
#ifdef _WIN32
    void* m_port = nullptr; // the port's HANDLE
#else
    int m_fd = -1;
    Timeouts m_timeouts;
#endif
};

} // namespace platform
