#pragma once

#include "support/DataModuleFixture.h"
#include "support/SettingsHome.h"

#include <QStringList>

#include <memory>

class TfmBadgeMain;
namespace platform
{
class Application;
}

// What every test of the program's windows starts from: the application object, the interface
// in English, message boxes recorded, a box or modal window that nobody answers failing the test
// (support/Modal.h), a configuration home of the test's own and, unless told otherwise, the sample
// database for the data module. When the test ends the registration window and the reader's port go
// first, then the boxes, the application object and the database.
class GuiFixture
{
public:
    enum class Data { Sample, None };

    explicit GuiFixture(Data database = Data::Sample);
    ~GuiFixture();
    GuiFixture(const GuiFixture&) = delete;
    GuiFixture& operator=(const GuiFixture&) = delete;

    // Opens the data module; its errors go to message boxes from here on, as in the program.
    void openDataModule();
    // Builds the registration window as the program does: it reads the settings and may ask.
    void createWindow();
    // Builds it, shows it and makes it the active window.
    void showWindow();
    // Before anything the test still holds, such as the reader's end of the port, goes.
    void closeWindowAndPort();

    TestDatabase& db() { return data->db; }
    const TestDatabase& db() const { return data->db; }
    QStringList boxTexts() const;

    // A home of its own when there is no database (whose folder serves as the home otherwise).
    std::unique_ptr<SettingsHome> home;
    std::unique_ptr<DataModuleFixture> data;
    std::unique_ptr<platform::Application> app;
    std::unique_ptr<TfmBadgeMain> window;
};
