#pragma once

#include <QValidator>

class QLineEdit;

namespace platform
{

// A typing limit for a line edit: what the operator types or pastes is cut to fit, while texts
// the program puts in may be longer (QLineEdit::setMaxLength cuts those too). An edit of such
// a longer text may shorten it, never lengthen it.
class TypingLimit : public QValidator
{
    Q_OBJECT
public:
    TypingLimit(QLineEdit* edit, int limit);
    State validate(QString& input, int& pos) const override;

private:
    QLineEdit* m_edit;
    int m_limit;
    int m_length = 0; // of the text before the edit being validated
};

} // namespace platform
