// The program entry: the application, the data module, then the registration window.
#include "data/udmBadge.h"
#include "platform/ui/Application.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    platform::Application application;
    application.setTitle(QStringLiteral("Badge Registration"));

    auto dataModule = std::make_unique<TdmBadge>();
    dmBadge = dataModule.get();
    auto mainWindow = std::make_unique<TfmBadgeMain>();

    application.Run(mainWindow.get());

    // Destroyed newest first: the serial channel, the window, the data module.
    releasePort();
    mainWindow.reset();
    dataModule.reset();
    return 0;
}
