#include "reader/uCom.h"

#include "db/EngineConfig.h"
#include "ui/MessageDlg.h"

TfmPort* fmPort = nullptr;

namespace
{

// Writes nothing when no port is open; two messages of its own, in English.
void showChannelMessage(const QString& text)
{
    platform::MessageDlg(text, platform::MsgDlgType::Plain, platform::mbOK);
}

// One character of an escape: hexadecimal letters count as such; anything else keeps the
// digit arithmetic (c - '0', cut to 8 bits).
uint8_t nibbleValue(uint8_t c)
{
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return uint8_t(c - 48);
}

} // namespace

TfmPort::TfmPort(QObject* owner) : QObject(owner)
{
    m_clock.start();
}

TfmPort::~TfmPort()
{
    // The window closes the port; only a port still held at the very end is let go here.
    m_device.close();
}

QString TfmPort::devicePathFor(const QString& portName)
{
    static const QStringList names = {"COM1", "COM2", "COM3", "COM4"};
    const qsizetype index = names.indexOf(portName.toUpper());
    if (index < 0 || portName.size() != 4)
        return {};
    QString path;
    try {
        path = platform::EngineConfig::load().value(QStringLiteral("ports"), names.at(index));
    } catch (const std::exception&) {
        // An unreadable configuration leaves the standard devices.
    }
    return path.isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(index) : path;
}

bool TfmPort::OpenPort(const QString& portName)
{
    dropRead();
    const QString path = devicePathFor(portName.left(4));
    if (!path.isEmpty() && m_device.isOpen())
        ClosePort(); // a port still held is given back rather than leaked
    if (path.isEmpty())
        return false;
    return m_device.open(path);
}

bool TfmPort::ClosePort()
{
    if (!m_device.isOpen())
        return true;
    // An opening whose settings were never saved has nothing to give back.
    if (m_settingsSaved) {
        if (!m_device.setTimeouts(SavedTimeouts))
            return false;
        if (!m_device.setState(SavedState))
            return false;
    }
    dropRead();
    m_settingsSaved = false;
    return m_device.close();
}

bool TfmPort::ApplySettings(uint32_t baudRate, uint8_t byteSize, uint8_t parity, uint8_t stopBits,
                            uint32_t readInterval, uint32_t readTotalConstant,
                            uint32_t writeTotalConstant)
{
    if (!m_device.isOpen())
        return false;
    if (!GetState(SavedState) || !GetTimeouts(SavedTimeouts))
        return false;
    m_settingsSaved = true;
    platform::LineSettings state = SavedState;
    state.baudRate = baudRate;
    state.byteSize = byteSize;
    state.parity = parity;
    state.stopBits = stopBits;
    state.binary = true;
    platform::Timeouts timeouts = SavedTimeouts;
    timeouts.readInterval = readInterval;
    timeouts.readTotalConstant = readTotalConstant;
    timeouts.writeTotalConstant = writeTotalConstant;
    return SetState(state) && SetTimeouts(timeouts);
}

void TfmPort::Button9Click()
{
    if (!ApplySettings(9600, 8, 0, 0, 10, 100, 100))
        showChannelMessage(QStringLiteral("ComPort Params Setup Error"));
}

bool TfmPort::PurgeInput()
{
    dropRead(); // what the read going on has gathered goes too
    return m_device.purge(true, false);
}

void TfmPort::SendText(const QByteArray& text)
{
    QByteArray buffer(kBufferSize, '\0');
    const int length = int(qMin<qsizetype>(text.size(), kMaxRead));
    std::copy_n(text.constData(), length, buffer.data());
    int count = length;
    if (DecodeEscapes(buffer, count))
        WriteBytes(buffer, uint8_t(count));
}

bool TfmPort::DecodeEscapes(QByteArray& buffer, int& count)
{
    const auto at = [&buffer](int p) -> uint8_t {
        return p < buffer.size() ? uint8_t(buffer.at(p)) : 0;
    };
    int j = 0;
    uint8_t i = 0; // wraps after 255
    while (j <= count) {
        uint8_t out;
        if (at(j) == 'x') {
            out = uint8_t(nibbleValue(at(j + 1)) << 4) | nibbleValue(at(j + 2));
            j += 3;
        } else {
            out = at(j);
            j += 1;
        }
        if (i < buffer.size())
            buffer[i] = char(out);
        ++i;
    }
    count = int(i) - 1;
    return count > 0;
}

bool TfmPort::WriteBytes(const QByteArray& block, uint8_t count)
{
    const QByteArray copy = block;
    if (!m_device.purge(true, true))
        return false;
    dropRead();
    const int written = m_device.write(copy.constData(), qMin<int>(count, int(copy.size())));
    if (written <= 0)
        showChannelMessage(QStringLiteral("No data sent !"));
    return written == count;
}

void TfmPort::dropRead()
{
    m_read = OutstandingRead{};
    m_pendingFrame.clear();
}

QByteArray TfmPort::ReadBytes(int& count)
{
    QByteArray buffer(kBufferSize, '\0');
    count = 0;
    platform::Timeouts t;
    if (!m_device.isOpen() || !m_device.getTimeouts(t))
        return buffer;
    if (!m_read.active) {
        const qint64 now = m_clock.elapsed();
        m_read = OutstandingRead{true, {}, now, now};
    }
    const qint64 total = qint64(t.readTotalMultiplier) * kMaxRead + t.readTotalConstant;
    char chunk[kMaxRead];
    int got = m_device.readAvailable(chunk, kMaxRead - int(m_read.bytes.size()));
    bool quiet = false;
    // Bytes are coming in: follow them for as long as they keep coming, so that the read ends
    // one quiet interval after its last byte rather than a poll later. Nothing coming in costs
    // no wait at all.
    while (got > 0) {
        m_read.bytes.append(chunk, got);
        m_read.lastByteMs = m_clock.elapsed();
        if (m_read.bytes.size() >= kMaxRead || t.readInterval == 0 ||
            (total > 0 && m_read.lastByteMs - m_read.startedMs >= total))
            break;
        if (!m_device.waitReadable(int(t.readInterval) + 1)) {
            quiet = true;
            break;
        }
        got = m_device.readAvailable(chunk, kMaxRead - int(m_read.bytes.size()));
    }
    const qint64 at = m_clock.elapsed();
    const bool finished = got < 0 || quiet || m_read.bytes.size() >= kMaxRead ||
                          (!m_read.bytes.isEmpty() && t.readInterval > 0 &&
                           at - m_read.lastByteMs > qint64(t.readInterval)) ||
                          (total > 0 && at - m_read.startedMs >= total);
    if (finished) {
        count = int(m_read.bytes.size());
        std::copy(m_read.bytes.cbegin(), m_read.bytes.cend(), buffer.begin());
        m_read = OutstandingRead{};
    }
    return buffer;
}

QString TfmPort::ReadCardNumber()
{
    int count = 0;
    const QByteArray read = ReadBytes(count);
    // A frame cut by the end of the last read is completed by this one.
    const QByteArray bytes = m_pendingFrame + read.left(count);
    m_pendingFrame.clear();
    QString result;
    for (int p = 0; p < bytes.size(); ++p) {
        if (uint8_t(bytes.at(p)) != 0x43)
            continue;
        if (p + 5 >= bytes.size()) {
            // Its number has not all arrived: keep it (and what follows) for the next read.
            m_pendingFrame = bytes.mid(p);
            break;
        }
        const uint32_t value = uint32_t(uint8_t(bytes.at(p + 2))) << 24 |
                               uint32_t(uint8_t(bytes.at(p + 3))) << 16 |
                               uint32_t(uint8_t(bytes.at(p + 4))) << 8 | uint8_t(bytes.at(p + 5));
        result = QString::asprintf("%.8d", int32_t(value));
    }
    return result;
}
