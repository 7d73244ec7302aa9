#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QSet>

namespace platform
{

// The keys pressed in one control and not yet released there. A key pressed in a message box
// or a dialog that closes on the press is released in the control that has the focus once it
// has gone: a handler run on key release must not take that release for one typed there.
class PressedKeys
{
public:
    // Give it every event of the control: true for the release of a key pressed there
    // (not an auto-repeated one), which is then forgotten.
    bool releasedHere(const QEvent* event)
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            // A repeat of a key held since it was pressed elsewhere is not a press here.
            const auto* pressed = static_cast<const QKeyEvent*>(event);
            if (!pressed->isAutoRepeat())
                m_down.insert(pressed->key());
            return false;
        }
        case QEvent::FocusOut:
            m_down.clear();
            return false;
        case QEvent::KeyRelease: {
            const auto* released = static_cast<const QKeyEvent*>(event);
            return !released->isAutoRepeat() && m_down.remove(released->key());
        }
        default:
            return false;
        }
    }

private:
    QSet<int> m_down;
};

} // namespace platform
