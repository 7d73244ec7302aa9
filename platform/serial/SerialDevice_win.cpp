#include "serial/SerialDevice.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>
#include <cstring>

#include <windows.h>

namespace platform
{

static_assert(sizeof(DCB) == sizeof(NativeLineState), "the DCB must fit the state kept for it");

namespace
{

using Clock = std::chrono::steady_clock;

HANDLE port(void* p)
{
    return static_cast<HANDLE>(p);
}

// COM10 and above exist only under the device namespace; the prefix does no harm to COM1.
std::wstring deviceName(const QString& path)
{
    static const QRegularExpression bareName(QStringLiteral("^COM[0-9]+$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString native = QDir::toNativeSeparators(path);
    return (bareName.match(native).hasMatch() ? QStringLiteral("\\\\.\\") + native : native)
        .toStdWString();
}

DCB dcbOf(const NativeLineState& raw)
{
    DCB dcb;
    std::memcpy(&dcb, raw.dcb, sizeof dcb);
    return dcb;
}

// Bytes pass unchanged: no XON/XOFF either way, no NUL stripping, no error character.
bool passesBytes(const DCB& dcb)
{
    return dcb.fBinary && !dcb.fOutX && !dcb.fInX && !dcb.fNull && !dcb.fErrorChar;
}

LineSettings decode(const DCB& dcb)
{
    LineSettings s;
    std::memcpy(s.raw.dcb, &dcb, sizeof dcb);
    s.baudRate = dcb.BaudRate;
    s.byteSize = dcb.ByteSize;
    s.parity = dcb.Parity;     // NOPARITY .. SPACEPARITY: the same 0 to 4
    s.stopBits = dcb.StopBits; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS: 0, 1, 2
    s.binary = passesBytes(dcb);
    return s;
}

} // namespace

SerialDevice::~SerialDevice()
{
    close();
}

QString SerialDevice::standardDevice(int index)
{
    return QStringLiteral("COM%1").arg(index + 1);
}

bool SerialDevice::isOpen() const
{
    return m_port != nullptr;
}

int SerialDevice::handle() const
{
    return -1;
}

bool SerialDevice::open(const QString& devicePath)
{
    // No sharing: a second holder, here or in another program, gets "access denied".
    const HANDLE h = CreateFileW(deviceName(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Only a communications device has a device-control block: a file of that name is no port.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The driver's queues, 1024 bytes each way: far more than one card frame.
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb) || !SetupComm(h, 1024, 1024)) {
        CloseHandle(h);
        return false;
    }
    if (isOpen())
        close();
    m_port = h;
    return true;
}

bool SerialDevice::close()
{
    if (!m_port)
        return true;
    const bool closed = CloseHandle(port(m_port));
    m_port = nullptr;
    return closed;
}

bool SerialDevice::hungUp() const
{
    // A port whose adapter went away answers no status query any more.
    DWORD errors = 0;
    COMSTAT status{};
    return m_port && !ClearCommError(port(m_port), &errors, &status);
}

bool SerialDevice::getState(LineSettings& settings) const
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!m_port || !GetCommState(port(m_port), &dcb))
        return false;
    settings = decode(dcb);
    return true;
}

bool SerialDevice::setState(const LineSettings& settings)
{
    if (!m_port)
        return false;
    DCB dcb = dcbOf(settings.raw);
    dcb.DCBlength = sizeof dcb;
    const LineSettings found = decode(dcb);
    if (settings.binary && !found.binary) {
        // XON/XOFF would swallow frame bytes 0x11 and 0x13; hardware flow control stays.
        dcb.fBinary = TRUE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fNull = FALSE;
        dcb.fErrorChar = FALSE;
    }
    if (settings.baudRate != found.baudRate) {
        if (settings.baudRate == 0)
            return false;
        dcb.BaudRate = settings.baudRate;
    }
    if (settings.byteSize != found.byteSize) {
        if (settings.byteSize < 5 || settings.byteSize > 8)
            return false;
        dcb.ByteSize = settings.byteSize;
    }
    if (settings.parity != found.parity) {
        if (settings.parity > SPACEPARITY)
            return false;
        dcb.Parity = settings.parity;
    }
    if (settings.stopBits != found.stopBits) {
        if (settings.stopBits > TWOSTOPBITS)
            return false;
        dcb.StopBits = settings.stopBits;
    }
    return SetCommState(port(m_port), &dcb);
}

bool SerialDevice::getTimeouts(Timeouts& timeouts) const
{
    COMMTIMEOUTS t{};
    if (!m_port || !GetCommTimeouts(port(m_port), &t))
        return false;
    timeouts.readInterval = t.ReadIntervalTimeout;
    timeouts.readTotalMultiplier = t.ReadTotalTimeoutMultiplier;
    timeouts.readTotalConstant = t.ReadTotalTimeoutConstant;
    timeouts.writeTotalMultiplier = t.WriteTotalTimeoutMultiplier;
    timeouts.writeTotalConstant = t.WriteTotalTimeoutConstant;
    return true;
}

bool SerialDevice::setTimeouts(const Timeouts& timeouts)
{
    if (!m_port)
        return false;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.readInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
    return SetCommTimeouts(port(m_port), &t);
}

bool SerialDevice::purge(bool input, bool output)
{
    if (!m_port)
        return false;
    const DWORD flags =
        (input ? PURGE_RXCLEAR | PURGE_RXABORT : 0) | (output ? PURGE_TXCLEAR | PURGE_TXABORT : 0);
    return PurgeComm(port(m_port), flags);
}

int SerialDevice::readAvailable(char* buffer, int maxBytes)
{
    if (!m_port)
        return -1;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port(m_port), &errors, &status))
        return -1;
    const DWORD want = qMin<DWORD>(status.cbInQue, DWORD(qMax(maxBytes, 0)));
    if (want == 0)
        return 0;
    // The bytes asked for are queued already, so the port's read time-outs never come into it.
    DWORD got = 0;
    if (!ReadFile(port(m_port), buffer, want, &got, nullptr))
        return -1;
    return int(got);
}

bool SerialDevice::waitReadable(int ms) const
{
    if (!m_port)
        return false;
    // A non-overlapped port has no wait with a time limit; its queue is looked at instead.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (true) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port(m_port), &errors, &status) || status.cbInQue > 0)
            return true;
        if (Clock::now() >= deadline)
            return false;
        Sleep(1);
    }
}

int SerialDevice::write(const char* data, int count)
{
    if (!m_port)
        return -1;
    // The port's own write time-outs bound the call.
    DWORD written = 0;
    if (!WriteFile(port(m_port), data, DWORD(count), &written, nullptr) && written == 0)
        return -1;
    return int(written);
}

} // namespace platform
