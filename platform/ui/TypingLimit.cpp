#include "ui/TypingLimit.h"

#include <QLineEdit>

namespace platform
{

TypingLimit::TypingLimit(QLineEdit* edit, int limit)
    : QValidator(edit), m_edit(edit), m_limit(limit), m_length(int(edit->text().size()))
{
    // Emitted after an edit has been validated, and for texts the program sets.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_length = int(text.size()); });
}

QValidator::State TypingLimit::validate(QString& input, int& pos) const
{
    // Qt validates setText as well, and takes what the validator makes of the text. setText
    // starts the edit history afresh, so a text that is not modified is the program's own.
    if (!m_edit->isModified())
        return Acceptable;
    const int excess = int(input.size()) - qMax(m_limit, m_length);
    if (excess <= 0)
        return Acceptable;
    // What was just typed or pasted ends at the cursor: keep only as much of it as fits.
    if (pos < excess)
        return Invalid;
    input.remove(pos - excess, excess);
    pos -= excess;
    return Acceptable;
}

} // namespace platform
