#pragma once

#include "ui/ModalResult.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QEventLoop;

namespace platform
{

// A top-level window of the program: either the main window or a dialog shown modally.
// Enter presses the focused push button, else the default button; Escape presses the cancel
// button. The close box of a modal form ends it with Cancel.
class Form : public QWidget
{
    Q_OBJECT
public:
    enum class Border { Dialog, Single };

    explicit Form(QWidget* owner, Border border);
    ~Form() override;

    ModalResult ShowModal();
    // Seam for tests: asked before a modal form is shown; false leaves it unshown and Cancel is
    // its result, so that a test with nobody to answer it fails instead of waiting.
    static void setModalCheck(std::function<bool(Form*)> check);
    void setModalResult(ModalResult result);
    ModalResult modalResult() const { return m_modalResult; }

    void setDefaultButton(QAbstractButton* button) { m_defaultButton = button; }
    void setCancelButton(QAbstractButton* button) { m_cancelButton = button; }
    QAbstractButton* defaultButton() const { return m_defaultButton; }
    QAbstractButton* cancelButton() const { return m_cancelButton; }

    // Fixed client area, centred on the screen.
    void setClientSize(int width, int height);

protected:
    virtual void FormShow() {}
    virtual void FormClose() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModalResult m_modalResult = mrNone;
    QEventLoop* m_loop = nullptr;
    QPointer<QAbstractButton> m_defaultButton;
    QPointer<QAbstractButton> m_cancelButton;
};

} // namespace platform
