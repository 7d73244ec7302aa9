#include "registration/BadgeMain.h"

#include "app/uVar.h"
#include "app/uWaitTexts.h"
#include "platform/ui/Application.h"
#include "platform/ui/CallWaitBox.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/MessageDlg.h"
#include "platform/ui/StandardIcon.h"
#include "platform/ui/TypingLimit.h"
#include "reader/uCom.h"
#include "registration/BadgeMainTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

using platform::Application;

TfmBadgeMain::TfmBadgeMain(QWidget* owner) : Form(owner, Border::Single)
{
    createControls();
    Application::guard([this] { FormCreate(); });
}

TfmBadgeMain::~TfmBadgeMain() = default;

void TfmBadgeMain::createControls()
{
    setFont(platform::formFont(8));
    setClientSize(428, 158);

    Panel1 = platform::makePanel(this, {0, 0, 428, 113}, 2);
    Panel2 = platform::makePanel(this, {0, 113, 428, 45}, 2);

    Label1 = platform::makeLabel(Panel1, {56, 37, 51, 16}, Qt::AlignRight);
    Label1->setFont(platform::formFont(10));
    edStaffID = new QLineEdit(Panel1);
    edStaffID->setGeometry(120, 34, 121, 24);
    edStaffID->setFont(platform::formFont(10));
    Label1->setBuddy(edStaffID);

    const QIcon listIcon = platform::standardIcon(QStyle::SP_FileDialogDetailedView);
    SB1 = platform::makeSpeedButton(Panel1, {247, 35, 23, 22}, listIcon);
    lbStaffName = new QLabel(Panel1);
    lbStaffName->move(296, 37);
    lbStaffName->setFont(platform::formFont(10, true));
    lbStaffName->setStyleSheet(QStringLiteral("color: blue"));

    Label2 = platform::makeLabel(Panel1, {20, 72, 87, 13}, Qt::AlignRight);
    edCardID = new QLineEdit(Panel1);
    edCardID->setGeometry(120, 64, 121, 32);
    edCardID->setFont(platform::formFont(14));
    edCardID->setValidator(new platform::TypingLimit(edCardID, 8));
    Label2->setBuddy(edCardID);
    SB2 = platform::makeSpeedButton(Panel1, {247, 70, 23, 22}, listIcon);

    cbComports = new QComboBox(Panel1);
    cbComports->setGeometry(336, 8, 73, 21);
    cbComports->addItems({"NONE", "COM1", "COM2", "COM3", "COM4"});
    cbComports->setFocusPolicy(Qt::ClickFocus); // skipped by Tab

    bOK = platform::makeButton(Panel2, {101, 10, 75, 25},
                               platform::standardIcon(QStyle::SP_DialogApplyButton));
    bCancel = platform::makeButton(Panel2, {253, 10, 75, 25},
                                   platform::standardIcon(QStyle::SP_DialogCancelButton));
    setCancelButton(bCancel);

    QWidget::setTabOrder(edStaffID, edCardID);
    QWidget::setTabOrder(edCardID, bOK);
    QWidget::setTabOrder(bOK, bCancel);

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    platform::connectHandler(bOK, &QPushButton::clicked, this, &TfmBadgeMain::bOKClick);
    platform::connectHandler(bCancel, &QPushButton::clicked, this, &TfmBadgeMain::bCancelClick);
    platform::connectHandler(SB1, &QToolButton::clicked, this, &TfmBadgeMain::edStaffIDDblClick);
    platform::connectHandler(SB2, &QToolButton::clicked, this, &TfmBadgeMain::edCardIDDblClick);
    platform::connectHandler(Timer1, &QTimer::timeout, this, &TfmBadgeMain::Timer1Timer);
    platform::connectHandler(cbComports, &QComboBox::activated, this,
                             &TfmBadgeMain::cbComportsChange);
    // A code the operator types names the first staff row with it, whatever row the staff
    // cursor stands on.
    connect(edStaffID, &QLineEdit::textEdited, this, [this] { m_staffFieldFromCursor = false; });
    edStaffID->installEventFilter(this);
    edCardID->installEventFilter(this);
}

bool TfmBadgeMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == edStaffID)
            Application::guard([this] { edStaffIDDblClick(); });
        else if (watched == edCardID)
            Application::guard([this] { edCardIDDblClick(); });
    } else if (watched == edCardID &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        Application::guard([this] { followCardFieldFocus(); });
    } else if (watched == edStaffID && m_staffFieldKeys.releasedHere(event)) {
        // Only the release of a key pressed here: the Enter that closes a message box or a
        // dialog is released here once it has gone, and would look the code up again (the
        // same box for ever, or a card number overwritten).
        const int key = static_cast<QKeyEvent*>(event)->key();
        Application::guard([&] { edStaffIDKeyUp(key); });
    }
    return Form::eventFilter(watched, event);
}

void TfmBadgeMain::changeEvent(QEvent* event)
{
    Form::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        Application::guard([this] { followCardFieldFocus(); });
}

// The card field is entered and left as the operator sees the focus: the window's focus
// control, active or not. A move of ours counts at once, also while the window is still
// inactive after one of our dialogs or boxes, where Qt would deliver the focus only when the
// window becomes active again. The window losing and regaining the activation (our dialog
// over it, or another program) leaves the focus control where it was, and so enters and leaves
// nothing.
void TfmBadgeMain::followCardFieldFocus()
{
    const bool inCardField = focusWidget() == edCardID;
    if (inCardField == m_inCardField)
        return;
    m_inCardField = inCardField;
    if (inCardField)
        edCardIDEnter();
    else
        edCardIDExit();
}

void TfmBadgeMain::moveFocus(QWidget* control)
{
    control->setFocus();
    followCardFieldFocus();
}

void TfmBadgeMain::FormCreate()
{
    ReaderOn = false;
    StaffFromSearch = false;
    // Limits what the operator types; the window's own texts may be longer.
    edStaffID->setValidator(new platform::TypingLimit(edStaffID, 8));
    lbStaffName->clear();
    askForComport();

    // Port names match without regard to case; no match selects nothing.
    cbComports->setCurrentIndex(-1);
    for (int i = 0; i < cbComports->count(); ++i) {
        if (cbComports->itemText(i).compare(Comport, Qt::CaseInsensitive) == 0) {
            cbComports->setCurrentIndex(i);
            break;
        }
    }
    ReaderOn = cbComports->currentIndex() > 0;
    createPort(Application::instance() ? static_cast<QObject*>(Application::instance())
                                       : static_cast<QObject*>(qApp));
}

// The settings steps of the creation. A settings error is shown and counts as no port
// configured, so that the window still completes its creation.
void TfmBadgeMain::askForComport()
{
    bool configured = false;
    try {
        configured = ReadSettings();
    } catch (const std::exception& error) {
        Application::HandleException(error);
    }
    if (configured)
        return;
    const QString question = BadgeMainTexts::ComportPrompt.text();
    if (platform::MessageDlg(question, platform::MsgDlgType::Error,
                             platform::mbYes | platform::mbNo, 0) == platform::mrYes)
        Application::guard([this] { SetupComport(); });
    else if (Application* app = Application::instance())
        app->Terminate();
}

void TfmBadgeMain::FormShow()
{
    ApplyLanguage();
    if (ReaderOn)
        OpenReader();
}

void TfmBadgeMain::ApplyLanguage()
{
    setWindowTitle(BadgeMainTexts::Caption.text());
    Label1->setText(BadgeMainTexts::Label1.text());
    Label2->setText(BadgeMainTexts::Label2.text());
    platform::fitRightAlignedLabel(Label1);
    platform::fitRightAlignedLabel(Label2);
    bOK->setText(ButtonTexts::OK.text());
    bCancel->setText(ButtonTexts::Cancel.text());
    SB1->setToolTip(BadgeMainTexts::FindStaffHint.text());
    SB2->setToolTip(BadgeMainTexts::FindCardHint.text());
    platform::CallWaitBox::setTexts(
        {WaitTexts::Waiting.text(), WaitTexts::GiveUp.text(), WaitTexts::GivingUp.text()});
}

void TfmBadgeMain::bCancelClick()
{
    close();
}
