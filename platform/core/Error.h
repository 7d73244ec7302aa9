#pragma once

#include <QString>
#include <stdexcept>

namespace platform
{

// Base of the errors the platform layers raise; carries the message meant for the user.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The text shown for a failure: the platform's own message, else what the exception says.
inline QString errorText(const std::exception& error)
{
    const auto* own = dynamic_cast<const Error*>(&error);
    return own ? own->message() : QString::fromLocal8Bit(error.what());
}

} // namespace platform
