/*
 * Builds and takes down the surroundings of a window test. The constructor picks the sample
 * database or a bare settings home, then creates the application object and resets the language,
 * the recorded boxes and the modal checks. Tests open the data module and create the window
 * afterwards, as they need them.
 */
#include "support/GuiFixture.h"

#include "app/uVar.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageDlg.h"
#include "reader/uCom.h"
#include "registration/BadgeMain.h"
#include "support/Modal.h"

#include <QApplication>

using platform::MessageBoxes;

GuiFixture::GuiFixture(Data database)
{
    if (database == Data::Sample)
        data = std::make_unique<DataModuleFixture>();
    else
        home = std::make_unique<SettingsHome>();
    app = std::make_unique<platform::Application>();
    UILanguage = 0;
    MessageBoxes::clear();
    failOnUnansweredModals();
}

GuiFixture::~GuiFixture()
{
    closeWindowAndPort();
    stopFailingOnUnansweredModals();
    MessageBoxes::clear();
}

void GuiFixture::openDataModule()
{
    // Needs Data::Sample, as data is null otherwise. Errors raised while opening land in
    // data->errors, because the switch to boxes comes after.
    data->open();
    data->showErrorsInBoxes();
}

void GuiFixture::createWindow()
{
    window = std::make_unique<TfmBadgeMain>();
}

void GuiFixture::showWindow()
{
    createWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
}

void GuiFixture::closeWindowAndPort()
{
    window.reset();
    releasePort();
}

QStringList GuiFixture::boxTexts() const
{
    QStringList texts;
    for (const auto& box : MessageBoxes::shown())
        texts << box.text;
    return texts;
}
