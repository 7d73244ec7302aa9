#pragma once

#include "platform/ui/Form.h"
#include "platform/ui/PressedKeys.h"

#include <QString>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

// The registration window: the operator's working surface and the program's main window.
class TfmBadgeMain : public platform::Form
{
    Q_OBJECT
public:
    explicit TfmBadgeMain(QWidget* owner = nullptr);
    ~TfmBadgeMain() override;

    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* edStaffID;
    QLabel* lbStaffName;
    QFrame* Panel2;
    QPushButton* bOK;
    QPushButton* bCancel;
    QTimer* Timer1;
    QComboBox* cbComports;
    QLabel* Label2;
    QLineEdit* edCardID;
    QToolButton* SB1;
    QToolButton* SB2;
    bool ReaderOn = false;
    QString Comport;
    bool StaffFromSearch = false;
    QString LanguageName;

    void FormCreate();
    void ApplyLanguage();
    void edStaffIDKeyUp(int key);
    // FirstWithCode: the first staff row with the code, as for a code the operator confirmed;
    // Chosen: the row the staff cursor stands on when it has the code (chosen by name).
    enum class StaffLookup { FirstWithCode, Chosen };
    void ShowStaff(const QString& staffCode, StaffLookup lookup = StaffLookup::FirstWithCode);
    void FindStaff();
    void edStaffIDDblClick();
    void edCardIDDblClick();
    void bOKClick();
    void bCancelClick();
    void ShowError(int code);

    // Reader
    void OpenReader();
    void ReadCardFromReader();
    void Timer1Timer();
    void edCardIDEnter();
    void edCardIDExit();
    void cbComportsChange();

    // Settings
    bool ReadSettings();
    void SetupComport();
    void SaveComport();

protected:
    void FormShow() override;
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createControls();
    void askForComport();
    void moveFocus(QWidget* control);
    void presentAnotherCard();
    void refuseEmptyCard();
    void showCardsAsStored();
    void followCardFieldFocus();

    bool m_inCardField = false; // edCardIDEnter ran, and edCardIDExit not since
    // The staff field holds the code of the row at the staff cursor (shown or chosen there),
    // and the operator has not typed in it since: OK serves that row.
    bool m_staffFieldFromCursor = false;
    platform::PressedKeys m_staffFieldKeys;
};

// Where the settings live in the per-user store.
inline const QString kSettingsKey = QStringLiteral("\\Software\\VANTREL\\TOMLIX");
