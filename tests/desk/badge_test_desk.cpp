// One registration desk of its own process for the tests: its own data module and connection on
// the database the engine configuration names, driven line by line on the standard input.
//   show CODE     shows a staff member: "shown CARD" (the current card, may be empty)
//   replace CARD  OK for a staff member shown first: "result N"
//   assign CARD   OK for a staff member chosen after the card: "result N"
//   quit
// It says "ready" once the data module is open; an error is answered "error TEXT".
#include "data/udmBadge.h"
#include "platform/core/AppHooks.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace
{

void answer(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    return text.replace(u'\n', u' ');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList errors;
    platform::hooks::setShowError([&errors](const QString& text) { errors << oneLine(text); });
    TdmBadge dm;
    dmBadge = &dm;
    if (!errors.isEmpty()) {
        answer(QStringLiteral("error ") + errors.join(u' '));
        return 1;
    }
    answer(QStringLiteral("ready"));

    QTextStream in(stdin);
    QString staffCode;
    while (true) {
        const QString line = in.readLine();
        if (line.isNull() || line == u"quit")
            return 0;
        const QString command = line.section(u' ', 0, 0);
        const QString value = line.section(u' ', 1);
        try {
            if (command == u"show") {
                staffCode = value;
                if (!dm.LocateStaff(staffCode))
                    answer(QStringLiteral("notfound"));
                else
                    answer(QStringLiteral("shown ") + dm.GetCurrentCard());
            } else if (command == u"replace" || command == u"assign") {
                // As OK does: the staff member is looked up again first.
                if (!dm.LocateChosenStaff(staffCode))
                    answer(QStringLiteral("notfound"));
                else
                    answer(QStringLiteral("result %1")
                               .arg(command == u"replace" ? dm.ReplaceCard(value)
                                                          : dm.AssignCard(value)));
            } else {
                answer(QStringLiteral("error unknown command ") + command);
            }
        } catch (const std::exception& error) {
            answer(QStringLiteral("error ") + oneLine(QString::fromUtf8(error.what())));
        }
    }
}
