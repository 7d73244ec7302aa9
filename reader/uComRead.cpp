// Reading the port: one read always going on, bytes taken as they arrive (the event loop's
// notifier, or a sampling timer where the port cannot be watched), reads ended by the time-outs
// and handed over at the next poll, card frames found in them, and a line that hangs up let go.
// Nothing here waits on the line.
#include "reader/uCom.h"

#include <QSocketNotifier>

#include <limits>

namespace
{
constexpr qint64 kNever = std::numeric_limits<qint64>::max();
}

qint64 TfmPort::totalTimeout() const
{
    platform::Timeouts t;
    if (!m_device.getTimeouts(t))
        return 0;
    return qint64(t.readTotalMultiplier) * kMaxRead + t.readTotalConstant;
}

void TfmPort::startRead()
{
    m_read = Read{};
    m_read.startedMs = m_clock.elapsed();
    m_lineWatch.stop();
    if (m_notifier)
        m_notifier->setEnabled(true);
    else if (m_device.isOpen())
        m_sampler.start();
}

// A finished read waits for the next poll; what comes meanwhile stays in the port's queue.
// The line is still looked at now and then, so that a device that goes away is let go even
// when nobody polls.
void TfmPort::holdUntilHandedOver()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_sampler.stop();
    m_lineWatch.start();
}

// Ends the read going on when one of its time-outs has passed by now.
void TfmPort::settle(qint64 now)
{
    if (m_read.finished)
        return;
    platform::Timeouts t;
    m_device.getTimeouts(t);
    const qint64 total = totalTimeout();
    const qint64 totalAt = total > 0 ? m_read.startedMs + total : kNever;
    if (m_read.bytes.isEmpty()) {
        if (now >= totalAt) {
            m_read.finished = true;
            m_read.endMs = totalAt;
        }
        return;
    }
    const qint64 quietAt = t.readInterval > 0 ? m_read.lastByteMs + t.readInterval : kNever;
    if (quietAt < totalAt && now > quietAt) {
        m_read.finished = true;
        m_read.endMs = quietAt;
    } else if (now >= totalAt) {
        // The total time-out fell while bytes were still coming in.
        m_read.finished = true;
        m_read.cut = true;
        m_read.endMs = totalAt;
    }
    if (m_read.finished)
        holdUntilHandedOver(); // what comes now belongs to the next read
}

// Takes what has arrived into the read going on.
void TfmPort::gather()
{
    if (!m_device.isOpen())
        return;
    const qint64 now = m_clock.elapsed();
    settle(now);
    if (m_read.finished)
        return;
    char chunk[kMaxRead];
    const int got = m_device.readAvailable(chunk, kMaxRead - int(m_read.bytes.size()));
    if (got < 0) {
        lineGone();
        return;
    }
    if (got == 0)
        return;
    if (m_read.bytes.isEmpty()) {
        // A read's time begins with its first byte: the idle line before it only made empty
        // reads, so the total time-out cuts a burst only when the burst lasts longer than it.
        m_read.startedMs = now;
        m_read.firstByteMs = now;
    }
    m_read.bytes.append(chunk, got);
    m_read.lastByteMs = now;
    if (m_read.bytes.size() >= kMaxRead) {
        m_read.finished = true;
        m_read.cut = true; // full: more may be on its way
        m_read.endMs = now;
        holdUntilHandedOver();
    }
}

void TfmPort::onReadable()
{
    settle(m_clock.elapsed());
    // A read that ended with nothing has nothing to hand over; bytes coming now start the next.
    if (m_read.finished && m_read.bytes.isEmpty())
        startRead();
    gather();
}

bool TfmPort::takeRead(Read& finished)
{
    if (!m_device.isOpen())
        return false;
    // Never waits: bytes are taken as the line delivers them, and a read that has not yet gone
    // quiet (a reader sending a byte every few milliseconds, say) is handed over at a later
    // poll, its end still set by the time-outs.
    gather();
    settle(m_clock.elapsed());
    if (!m_read.finished)
        return false;
    finished = m_read;
    ++m_readsHandedOver;
    m_bytesHandedOver += finished.bytes.size();
    startRead();
    return true;
}

QByteArray TfmPort::ReadBytes(int& count)
{
    QByteArray buffer(kBufferSize, '\0');
    count = 0;
    Read read;
    if (takeRead(read)) {
        count = int(read.bytes.size());
        std::copy(read.bytes.cbegin(), read.bytes.cend(), buffer.begin());
    }
    return buffer;
}

QString TfmPort::ReadCardNumber()
{
    Read read;
    if (!takeRead(read))
        return {};
    const cardframe::Read r{reinterpret_cast<const uint8_t*>(read.bytes.constData()),
                            size_t(read.bytes.size()), read.cut, read.firstByteMs, read.endMs};
    const std::optional<int32_t> number = m_frames.take(r, totalTimeout());
    return number ? QString::asprintf("%.8d", *number) : QString();
}

void TfmPort::lineGone()
{
    ClosePort();
    m_hungUp = true;
}

bool TfmPort::lineHungUp()
{
    if (m_device.isOpen() && m_device.hungUp())
        lineGone();
    return m_hungUp;
}
