/*
 * Declares a form with a port list and two buttons, whose outcome is the string Comport that
 * callers read through GetComport.
 */
#pragma once

#include "platform/ui/Form.h"

#include <QString>

// Forward declarations are enough here because the form holds these widgets by pointer only.
class QComboBox;
class QLabel;
class QPushButton;

// The reader connection dialog: the operator picks the reader port.
class TfmSelectComPort : public platform::Form
{
    Q_OBJECT
public:
    explicit TfmSelectComPort(QWidget* owner);

    QString GetComport() const { return Comport; }

    QLabel* Label1;
    QComboBox* cbComports;
    QPushButton* bOK;
    QPushButton* bCancel;
    QString Comport;

    void FormCreate();
    void ApplyLanguage();
    void bOKClick();
    void bCancelClick();

protected:
    void FormShow() override;
};
