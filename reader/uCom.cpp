#include "reader/uCom.h"

#include "platform/core/AppHooks.h"
#include "platform/db/EngineConfig.h"
#include "reader/EscapeCode.h"

#include <QSocketNotifier>

TfmPort* fmPort = nullptr;

TfmPort* createPort(QObject* owner)
{
    fmPort = new TfmPort(owner);
    return fmPort;
}

void releasePort()
{
    delete fmPort;
    fmPort = nullptr;
}

namespace
{

// Writes nothing when no port is open; two messages of its own, in English.
void showChannelMessage(const QString& text)
{
    platform::hooks::showMessage(text);
}

} // namespace

TfmPort::TfmPort(QObject* owner) : QObject(owner)
{
    m_clock.start();
    m_lineWatch.setInterval(250);
    connect(&m_lineWatch, &QTimer::timeout, this, [this] { lineHungUp(); });
    // A port the event loop cannot watch (a COM port on Windows) is looked at this often
    // instead: well inside the quiet interval, and each look only asks how much is queued.
    m_sampler.setTimerType(Qt::PreciseTimer);
    m_sampler.setInterval(2);
    connect(&m_sampler, &QTimer::timeout, this, &TfmPort::onReadable);
}

TfmPort::~TfmPort()
{
    // The window closes the port; only a port still held at the very end is let go here.
    m_notifier.reset();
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
    return path.isEmpty() ? platform::SerialDevice::standardDevice(int(index)) : path;
}

bool TfmPort::OpenPort(const QString& portName)
{
    const QString path = devicePathFor(portName.left(4));
    if (!path.isEmpty() && m_device.isOpen())
        ClosePort(); // a port still held is given back rather than leaked
    if (path.isEmpty() || !m_device.open(path))
        return false; // a line that hung up stays remembered until its device opens again
    m_hungUp = false;
    // Bytes are taken as they come, so that a read knows when its bytes arrived. A device
    // without a descriptor to watch (Windows) is sampled by a timer instead.
    if (m_device.handle() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(m_device.handle(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &TfmPort::onReadable);
    }
    m_frames.drop();
    startRead();
    return true;
}

bool TfmPort::ClosePort()
{
    m_hungUp = false;
    if (!m_device.isOpen())
        return true;
    // An opening whose settings were never saved has nothing to give back. A port whose
    // settings cannot be written back (its line gone, say) is let go all the same: holding it
    // would help nobody and would keep the device from being opened again.
    bool restored = true;
    if (m_settingsSaved)
        restored = m_device.setTimeouts(SavedTimeouts) && m_device.setState(SavedState);
    m_settingsSaved = false;
    m_lineWatch.stop();
    m_sampler.stop();
    m_notifier.reset();
    m_frames.drop();
    m_read = Read{};
    const bool closed = m_device.close();
    return restored && closed;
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
    // What the read going on has gathered, and bytes held back for a frame, go too.
    m_frames.drop();
    if (!m_device.isOpen())
        return false;
    const bool purged = m_device.purge(true, false);
    startRead();
    return purged;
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
    count =
        escapecode::decode(reinterpret_cast<uint8_t*>(buffer.data()), size_t(buffer.size()), count);
    return count > 0;
}

bool TfmPort::WriteBytes(const QByteArray& block, uint8_t count)
{
    const QByteArray copy = block;
    if (!m_device.purge(true, true))
        return false;
    m_frames.drop();
    startRead();
    const int written = m_device.write(copy.constData(), qMin<int>(count, int(copy.size())));
    if (written <= 0)
        showChannelMessage(QStringLiteral("No data sent !"));
    return written == count;
}
