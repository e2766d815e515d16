#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/framework/FileDialog.h"
#include "shell/qt/framework/MessageBox.h"
#include "shell/qt/reception/ComSelectDlg.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
#include <QScrollBar>

// The Qt side of the session's calls: the window, the view and the dialogs.

namespace {

// A path in the file system's encoding as the system shows it.
QString DisplayPath(const std::string& path) {
    return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(path)));
}

klt::MsgIcon ToIcon(kltapp::MsgIcon icon) {
    switch (icon) {
    case kltapp::MsgIcon::Stop:
        return klt::MsgIcon::Stop;
    case kltapp::MsgIcon::Information:
        return klt::MsgIcon::Information;
    case kltapp::MsgIcon::Exclamation:
        return klt::MsgIcon::Exclamation;
    case kltapp::MsgIcon::Question:
        break;
    }
    return klt::MsgIcon::Question;
}

klt::MsgButtons ToButtons(kltapp::MsgButtons buttons) {
    switch (buttons) {
    case kltapp::MsgButtons::YesNo:
        return klt::MsgButtons::YesNo;
    case kltapp::MsgButtons::YesNoCancel:
        return klt::MsgButtons::YesNoCancel;
    case kltapp::MsgButtons::Ok:
        break;
    }
    return klt::MsgButtons::Ok;
}

kltapp::Answer ToAnswer(int result) {
    switch (result) {
    case klt::IDOK:
        return kltapp::Answer::Ok;
    case klt::IDCANCEL:
        return kltapp::Answer::Cancel;
    case klt::IDYES:
        return kltapp::Answer::Yes;
    case klt::IDNO:
        return kltapp::Answer::No;
    default:
        return kltapp::Answer::None;
    }
}

} // namespace

void CMainFrame::PostToUiThread(std::function<void()> task) {
    // Tasks still queued when the window goes away are dropped with it.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void CMainFrame::ShowWindow(bool visible) {
    if (!visible) {
        hide();
    } else if (!isVisible()) {
        show();
    }
}

void CMainFrame::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void CMainFrame::SetPaneText(int pane, const std::string& text) {
    (pane == 0 ? m_pPane0 : m_pPane1)->setText(QString::fromStdString(text));
}

void CMainFrame::ResetView() {
    m_pView->OnInitialUpdate();
}

void CMainFrame::InvalidateView(bool erase) {
    m_pView->Invalidate(erase);
}

void CMainFrame::ClearView() {
    m_pView->ClearView();
}

// The view decides whether it follows the end and what to repaint: it counts the lines it
// has shown itself, since which rows new lines reach matters, not only whether there are any.
void CMainFrame::FollowTheEnd(bool) {
    m_pView->FollowTheEnd();
}

kltapp::Answer CMainFrame::ShowMessage(unsigned stringId, kltapp::MsgIcon icon,
                                       kltapp::MsgButtons buttons, const std::string& fileName,
                                       const std::string& detail) {
    // One pass, so that a "%2" inside a file name stays as it is.
    const QString pattern = QString::fromUtf8(res::LoadString(stringId));
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == u'1' || pattern[i + 1] == u'2')) {
            text += pattern[i + 1] == u'1' ? DisplayPath(fileName) : QString::fromStdString(detail);
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return ToAnswer(klt::AfxMessageBox(text, ToIcon(icon), ToButtons(buttons)));
}

std::optional<std::string> CMainFrame::PromptFileName(kltapp::FileDialogKind kind,
                                                      const std::string& proposed) {
    const std::optional<QString> chosen =
        klt::DoPromptFileName(kind == kltapp::FileDialogKind::Open ? klt::FileDialogKind::Open
                                                                   : klt::FileDialogKind::SaveAs,
                              DisplayPath(proposed), this);
    if (!chosen) {
        return std::nullopt;
    }
    return QFile::encodeName(*chosen).toStdString();
}

bool CMainFrame::ChoosePort(const std::vector<EnumeratedPort>& ports, char* portName) {
    CComSelectDlg dlg(portName, this, [&ports] { return ports; });
    return dlg.DoModal() == klt::IDOK;
}

int CMainFrame::RunWaitDialog() {
    return m_waitDlg.DoModal();
}

void CMainFrame::EndWaitDialog(int result) {
    m_waitDlg.EndDialog(result);
}

bool CMainFrame::IsDialogUp() const {
    return QApplication::activeModalWidget() != nullptr;
}

void CMainFrame::Quit(int exitCode) {
    // Leaves every event loop, also those of a dialog or message box that is up.
    QCoreApplication::exit(exitCode);
}
