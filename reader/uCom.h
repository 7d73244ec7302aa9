#pragma once

#include "platform/serial/SerialDevice.h"
#include "reader/CardFrame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// The serial channel to the card reader: opens a port by its name (COM1 to COM4, mapped to
// devices by the installation configuration), puts it on the reader's line settings while
// keeping the port's own aside, writes escaped text, purges, reads, and gives the port its own
// settings back when it closes.
class TfmPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int kBufferSize = 1025;
    static constexpr int kMaxRead = 1024;

    explicit TfmPort(QObject* owner);
    ~TfmPort() override;

    bool OpenPort(const QString& portName);
    // Writes the port's own settings back and lets the port go, also when writing them back
    // fails; true when everything succeeded.
    bool ClosePort();
    bool isOpen() const { return m_device.isOpen(); }

    bool GetState(platform::LineSettings& state) const { return m_device.getState(state); }
    bool SetState(platform::LineSettings state) { return m_device.setState(state); }
    bool GetTimeouts(platform::Timeouts& timeouts) const { return m_device.getTimeouts(timeouts); }
    bool SetTimeouts(platform::Timeouts timeouts) { return m_device.setTimeouts(timeouts); }
    bool ApplySettings(uint32_t baudRate, uint8_t byteSize, uint8_t parity, uint8_t stopBits,
                       uint32_t readInterval, uint32_t readTotalConstant,
                       uint32_t writeTotalConstant);
    // Applies the reader's line defaults; named after the "Set Defaults" button of a test window.
    void Button9Click();
    bool PurgeInput();
    void SendText(const QByteArray& text);
    static bool DecodeEscapes(QByteArray& buffer, int& count);
    bool WriteBytes(const QByteArray& block, uint8_t count);
    // The bytes of the last finished read (0 to 1024 of them) in a zero-filled buffer of
    // kBufferSize bytes. One read is kept going between calls and never waits for an empty
    // line: it finishes at 1024 bytes, when more than the quiet interval has passed since its
    // last byte, or at the total read time-out; until then a call hands over nothing.
    QByteArray ReadBytes(int& count);
    // How many reads, and how many bytes in them, have been handed over so far.
    qint64 readsHandedOver() const { return m_readsHandedOver; }
    qint64 bytesHandedOver() const { return m_bytesHandedOver; }
    // The card number of the frame the reads complete, or empty text.
    QString ReadCardNumber();

    // The port's line hung up (the reader's adapter pulled, say): the channel has let the
    // device go and remembers it until the port is opened or closed again.
    bool lineHungUp();

    // The device a port name stands for; empty for a name that is no port.
    static QString devicePathFor(const QString& portName);

    platform::LineSettings SavedState;
    platform::Timeouts SavedTimeouts;

private:
    struct Read {
        bool finished = false;
        bool cut = false;
        QByteArray bytes;
        qint64 startedMs = 0;
        qint64 firstByteMs = 0;
        qint64 lastByteMs = 0;
        qint64 endMs = 0;
    };

    void startRead();
    void holdUntilHandedOver();
    void onReadable();
    void gather();
    void settle(qint64 now);
    qint64 totalTimeout() const;
    bool takeRead(Read& finished);
    void lineGone();

    platform::SerialDevice m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_lineWatch;
    QTimer m_sampler;
    Read m_read;
    cardframe::Reassembler m_frames;
    bool m_settingsSaved = false;
    bool m_hungUp = false;
    qint64 m_readsHandedOver = 0;
    qint64 m_bytesHandedOver = 0;
    QElapsedTimer m_clock;
};

extern TfmPort* fmPort;

// The program's one channel, made by the registration window and let go at the end (tests let
// it go between windows). Both keep fmPort up to date.
TfmPort* createPort(QObject* owner);
void releasePort();
