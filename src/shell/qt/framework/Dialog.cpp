/*
 * Runs CDialog's modal loop and supplies the focus and owner helpers that it and the message boxes
 * share. DoModal calls OnInitDialog, borrows an owner for a dialog without a parent, runs exec and
 * then hands the focus back. EndDialog records the result and, only while exec runs, notes whether
 * the dialog held the focus. ReturnFocusTo and HasOrIsGettingFocus share one remembered window, so
 * a close right after a hand-back still counts as focused.
 */
#include "shell/qt/framework/Dialog.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>

CDialog::CDialog(QWidget* parent) : QDialog(parent) {}

int CDialog::DoModal() {
    m_bEnded = false;
    m_nResult = 0;
    const bool focusFirst = OnInitDialog();
    // EndDialog was called from OnInitDialog: the dialog is never shown, and that result is
    // returned.
    if (m_bEnded) {
        return m_nResult;
    }
    if (focusFirst) {
        if (QWidget* first = nextInFocusChain(); first && first != this) {
            first->setFocus();
        }
    }
    const bool borrowOwner = parentWidget() == nullptr;
    if (borrowOwner) {
        if (QWidget* owner = klt::GetSafeOwner(); owner && owner != this) {
            // Passing windowFlags keeps it a dialog window, because setParent alone would reset
            // the flags.
            setParent(owner, windowFlags());
        }
    }
    m_bRunning = true;
    m_bHadFocus = false;
    exec();
    m_bRunning = false;
    // Read before the borrowed owner is dropped, so the focus can still go back to it.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (borrowOwner && parentWidget()) {
        // The dialog may outlive this owner (a member of another window).
        setParent(nullptr, windowFlags());
    }
    if (m_bHadFocus) {
        klt::ReturnFocusTo(owner);
    }
    return m_nResult;
}

void CDialog::EndDialog(int result) {
    m_nResult = result;
    m_bEnded = true;
    if (m_bRunning) {
        m_bHadFocus = klt::HasOrIsGettingFocus(this);
        QDialog::done(result);
    }
}

namespace klt {

QWidget* AfxGetMainWnd() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(widget)) {
            return main;
        }
    }
    return nullptr;
}

namespace {
// The window last given the focus back, until the window system has made it active.
QPointer<QWidget>& FocusGoingTo() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

void ReturnFocusTo(QWidget* owner) {
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    FocusGoingTo() = owner;
    owner->activateWindow();
}

bool HasOrIsGettingFocus(const QWidget* window) {
    const bool going = FocusGoingTo() == window && QApplication::activeWindow() == nullptr;
    if (FocusGoingTo() == window) {
        FocusGoingTo() = nullptr; // asked once, by the window's own close
    }
    return window->isActiveWindow() || going;
}

QWidget* GetSafeOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return AfxGetMainWnd();
}

} // namespace klt
