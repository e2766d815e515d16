/*
 * Shows a Qt message box with the app title as its caption and GetSafeOwner as its owner. It maps
 * the app's icons and button sets onto Qt's, and turns the pressed button back into IDOK,
 * IDCANCEL, IDYES or IDNO. Afterwards it returns the focus to the owner's window.
 */
#include "shell/qt/framework/MessageBox.h"

#include "core/res/Strings.h"
#include "shell/qt/framework/Dialog.h"

#include <QMessageBox>

namespace klt {
namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Stop:
        return QMessageBox::Critical;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    // MsgIcon::None, and any value outside the enum, shows no icon.
    return QMessageBox::NoIcon;
}

} // namespace

int AfxMessageBox(unsigned stringId, MsgIcon icon, MsgButtons buttons) {
    return AfxMessageBox(QString::fromUtf8(res::LoadString(stringId)), icon, buttons);
}

int AfxMessageBox(const QString& text, MsgIcon icon, MsgButtons buttons) {
    QWidget* owner = GetSafeOwner();
    QMessageBox box(ToQtIcon(icon), QString::fromUtf8(res::LoadString(res::AFX_IDS_APP_TITLE)),
                    text, QMessageBox::NoButton, owner);
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Yes is the default, so Enter answers yes.
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    // A box closes only by the user's answer, so it had the focus.
    const int answer = box.exec();
    // window() turns the owner into its top-level window, which ReturnFocusTo activates only if it
    // is still visible.
    ReturnFocusTo(owner ? owner->window() : nullptr);
    switch (answer) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    // Any other result, such as OK, maps to IDOK for an OK-only box and to IDCANCEL for the other
    // button sets.
    default:
        // An OK-only box closed by Esc or its close box still counts as acknowledged.
        return buttons == MsgButtons::Ok ? IDOK : IDCANCEL;
    }
}

} // namespace klt
