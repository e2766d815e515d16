/*
 * Builds the main window from the command tables: each menu and toolbar action routes its id to
 * the session's OnCommand, and UpdateCommands sets their enabled state from the session. The
 * session, made last in the constructor, drives the window through the shell interface. The window
 * passes close requests, drops and timer ticks back to the session, and runs the shell-side
 * commands itself: print, copy, find, about and exit. Pane 0 of the status bar shows status tips,
 * find outcomes and the idle message, and pane 1 is a fixed narrow panel. The frame is centred at
 * 360 x 480 outer size on the primary screen.
 */
#include "shell/qt/app/MainFrame.h"

#include "core/res/Commands.h"
#include "core/res/Strings.h"
#include "shell/qt/app/AboutDlg.h"
#include "shell/qt/view/FindDlg.h"
#include "shell/qt/view/KLTView.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Outer window size, used for centring here and corrected in event() once the window manager's
// frame is known.
constexpr int FRAME_WIDTH = 360;
constexpr int FRAME_HEIGHT = 480;
// Width and height of each image cell in the strip, and the toolbar's icon size.
constexpr int IMAGE_SIZE = 16;
constexpr int STATUS_PANE1_WIDTH = 50;

// Resource strings are UTF-8.
QString Text(unsigned stringId) {
    return QString::fromUtf8(res::LoadString(stringId));
}

// Bitmap 310: seven 16 x 16 images side by side, magenta where they are transparent.
QVector<QIcon> LoadToolBarImages() {
    // A missing or unreadable image gives no icons, and the buttons stay text-only.
    QImage strip(QStringLiteral(":/res/toolbar310.png"));
    QVector<QIcon> icons;
    if (strip.isNull()) {
        return icons;
    }
    // In ARGB32 each scanline is an array of QRgb, so pixels can be edited in place and given
    // alpha.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            // Masking off the alpha byte compares RGB only, so the key colour matches whatever
            // alpha the source had.
            if ((row[x] & 0xFFFFFF) == 0xFF00FF) {
                row[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    // Only whole cells count: a 120-pixel-wide strip gives 7 icons (x = 0 … 96) and its last 8
    // pixels are dropped.
    for (int x = 0; x + IMAGE_SIZE <= strip.width(); x += IMAGE_SIZE) {
        icons.append(QIcon(QPixmap::fromImage(strip.copy(x, 0, IMAGE_SIZE, IMAGE_SIZE))));
    }
    return icons;
}

} // namespace

CMainFrame::CMainFrame(kltapp::SessionSettings settings)
    : QMainWindow(nullptr), m_timers([this](unsigned id) { m_pSession->OnTimer(id); }) {
    setWindowIcon(QIcon(QStringLiteral(":/res/klt128.png")));

    m_pView = new CKLTView(this);
    setCentralWidget(m_pView);
    m_pView->setFocus(); // the keys go to the history once the window is shown

    CreateStatusBar();
    CreateToolBar();
    CreateMenu();

    resize(FRAME_WIDTH, FRAME_HEIGHT);
    // Without a primary screen the window keeps Qt's default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an available area of 1920 x 1040 at the origin, center() is (959, 519), so the
        // window goes to (779, 279).
        move(area.center() - QPoint(FRAME_WIDTH / 2, FRAME_HEIGHT / 2));
    }

    m_waitDlg.setObjectName(QStringLiteral("waitDialog"));

    // The session gets *this and calls back into the view, panes, timers and dialogs built above.
    // The view is then pointed at its document, and UpdateCommands syncs the actions with the
    // session's state.
    m_pSession = std::make_unique<kltapp::CSession>(*this, std::move(settings));
    m_pView->SetDocument(&m_pSession->Document());
    UpdateCommands();
}

CMainFrame::~CMainFrame() {
    // The reader goes before the window it posts to; tasks still queued go with the window.
    m_pSession.reset();
}

void CMainFrame::CreateMenu() {
    for (const res::Popup& popup : res::Menu()) {
        // One menu per popup; SEPARATOR ids in its item list become separators.
        QMenu* menu = menuBar()->addMenu(Text(popup.textId));
        for (const unsigned id : popup.items) {
            if (id == res::SEPARATOR) {
                menu->addSeparator();
                continue;
            }
            const res::Command* command = res::FindCommand(id);
            QAction* action = menu->addAction(Text(command->menuTextId));
            // NoRole stops Qt from moving actions into a platform application menu because of
            // their text.
            action->setMenuRole(QAction::NoRole);
            if (command->accelerator) {
                // PortableText reads the accelerator string in Qt's locale-independent form.
                action->setShortcut(QKeySequence(QString::fromUtf8(command->accelerator),
                                                 QKeySequence::PortableText));
            }
            action->setStatusTip(QString::fromStdString(res::PromptOf(id)));
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
            // Keyed by command id; if an id appears twice, only the last action is kept here and
            // updated by UpdateCommands.
            m_menuActions[id] = action;
        }
    }
}

void CMainFrame::CreateToolBar() {
    m_pToolBar = new QToolBar(this);
    m_pToolBar->setObjectName(QStringLiteral("toolbar128"));
    // Movable and floatable, but with no context menu and a disabled toggle action, so the user
    // cannot hide it.
    m_pToolBar->setMovable(true);
    m_pToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_pToolBar->setIconSize(QSize(IMAGE_SIZE, IMAGE_SIZE));
    m_pToolBar->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::RightToolBarArea, m_pToolBar);

    const QVector<QIcon> images = LoadToolBarImages();
    // image counts every button but no separator, so icons go to buttons in order; buttons past
    // the end of the strip get none.
    int image = 0;
    for (const unsigned id : res::ToolBar()) {
        if (id == res::SEPARATOR) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* action = m_pToolBar->addAction(Text(res::FindCommand(id)->buttonTextId));
        if (image < images.size()) {
            action->setIcon(images.at(image));
        }
        ++image;
        action->setStatusTip(QString::fromStdString(res::PromptOf(id)));
        action->setToolTip(QString::fromStdString(res::ToolTipOf(id)));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        m_toolBarActions[id] = action;
        // Lets eventFilter suppress the tooltip of buttons whose command has no tooltip text.
        if (QWidget* button = m_pToolBar->widgetForAction(action)) {
            button->installEventFilter(this);
        }
    }
    // Run once all buttons exist, so the widest one is known.
    RecalcLayout();
}

void CMainFrame::RecalcLayout() {
    // Every button takes the size of the widest labelled one and keeps it on resize.
    QSize buttonSize;
    // Two passes: the largest size hint per dimension, then that size fixed on each button; hints
    // 40 x 36 and 52 x 34 give 52 x 36 for all.
    for (const auto& [id, action] : m_toolBarActions) {
        if (QWidget* button = m_pToolBar->widgetForAction(action)) {
            buttonSize = buttonSize.expandedTo(button->sizeHint());
        }
    }
    for (const auto& [id, action] : m_toolBarActions) {
        if (QWidget* button = m_pToolBar->widgetForAction(action)) {
            button->setFixedSize(buttonSize);
        }
    }
}

void CMainFrame::CreateStatusBar() {
    // Stretch factor 1 and a minimum width of 1 let pane 0 take the spare width and shrink below
    // its text, so a long message cannot widen the window.
    m_pPane0 = new QLabel(Text(res::AFX_IDS_IDLEMESSAGE), this);
    m_pPane0->setMinimumWidth(1);
    statusBar()->addWidget(m_pPane0, 1);
    m_pPane1 = new QLabel(this);
    m_pPane1->setFixedWidth(STATUS_PANE1_WIDTH);
    m_pPane1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A permanent widget stays at the right and is not hidden by temporary status-bar messages.
    statusBar()->addPermanentWidget(m_pPane1);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A button whose command string has no tooltip part shows none.
    if (event->type() == QEvent::ToolTip) {
        for (const auto& [id, action] : m_toolBarActions) {
            if (m_pToolBar->widgetForAction(action) == watched) {
                // True swallows the ToolTip event, so no tooltip appears; false lets Qt show the
                // action's tooltip.
                return res::ToolTipOf(id).empty();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString CMainFrame::GetPaneText(int pane) const {
    // Any pane number other than 0 reads pane 1.
    return (pane == 0 ? m_pPane0 : m_pPane1)->text();
}

QAction* CMainFrame::MenuAction(unsigned id) const {
    const auto found = m_menuActions.find(id);
    // Null for an id with no menu item.
    return found == m_menuActions.end() ? nullptr : found->second;
}

QAction* CMainFrame::ToolBarAction(unsigned id) const {
    const auto found = m_toolBarActions.find(id);
    return found == m_toolBarActions.end() ? nullptr : found->second;
}

void CMainFrame::UpdateCommands() {
    // Both maps, so a command present in the menu and the toolbar is enabled or disabled in both.
    for (const auto* actions : {&m_menuActions, &m_toolBarActions}) {
        for (const auto& [id, action] : *actions) {
            action->setEnabled(IsCommandEnabled(id));
        }
    }
}

void CMainFrame::RunShellCommand(unsigned id) {
    switch (id) {
    // Both print commands go to the same print of the view.
    case res::ID_FILE_PRINT:
    case res::ID_FILE_PRINT_DIRECT:
        m_pView->OnFilePrint();
        break;
    case res::ID_FILE_PRINT_PREVIEW:
        m_pView->OnFilePrintPreview();
        break;
    case res::ID_APP_EXIT:
        // close() goes through closeEvent, where the session may refuse.
        close();
        break;
    case res::ID_APP_ABOUT: {
        // Modal on the stack; returns when the dialog closes.
        CAboutDlg about(this);
        about.DoModal();
        break;
    }
    case res::ID_EDIT_COPY:
        m_pView->Copy();
        break;
    case res::ID_EDIT_SELECT_ALL:
        m_pView->SelectAll();
        break;
    case res::ID_EDIT_FIND:
        OnEditFind();
        break;
    case res::ID_EDIT_REPEAT:
    case res::ID_EDIT_FIND_PREVIOUS:
        // Repeat searches forward and find previous searches backward.
        FindNext(id == res::ID_EDIT_REPEAT);
        break;
    default:
        break;
    }
}

void CMainFrame::OnEditFind() {
    // Made once as a child of the window, so the connections are made once; later calls only
    // reopen it.
    if (!m_pFindDlg) {
        m_pFindDlg = new CFindDlg(this);
        connect(m_pFindDlg, &CFindDlg::findRequested, this,
                [this](const QString& term, bool forward) {
                    if (term != m_pView->FindTerm()) {
                        m_pView->SetFindTerm(term);
                    }
                    FindNext(forward);
                });
        // Closed, the dialog hands the keys back to the history, where Ctrl+C copies what
        // was found.
        connect(m_pFindDlg, &QDialog::finished, this, [this] {
            activateWindow();
            m_pView->setFocus();
        });
    }
    m_pFindDlg->Open();
}

void CMainFrame::FindNext(bool forward) {
    // With no term yet, the dialog is opened instead of searching.
    if (!m_pView->HasFindTerm()) {
        OnEditFind();
        return;
    }
    const CHistorySearch::Result result = m_pView->FindNext(forward);
    m_pPane0->setText(
        QString::fromStdString(FindStatusText(result, m_pView->FindTerm().toStdString())));
}

bool CMainFrame::event(QEvent* event) {
    // Only until fitted and only while visible, because before the window is shown its frame
    // geometry equals its geometry.
    if (!m_bOuterSizeFitted && isVisible() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // 360 x 480 is the outer size; once the window manager's frame is known, the inside
        // gives way to it.
        const QSize frame = frameGeometry().size() - size();
        // A zero frame in both directions means not yet decorated, so it waits for a later move or
        // resize. With a 4 x 32 frame, the inside becomes 356 x 448.
        if (frame.width() > 0 || frame.height() > 0) {
            // Set before resize() so the Resize event that resize() causes does not fit the window
            // again.
            m_bOuterSizeFitted = true;
            resize(QSize(FRAME_WIDTH, FRAME_HEIGHT) - frame);
        }
    }
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // Handled here so tips go to pane 0 rather than the status bar's temporary message; an
        // empty tip, sent when the pointer leaves an action, restores the idle message.
        m_pPane0->setText(tip.isEmpty() ? Text(res::AFX_IDS_IDLEMESSAGE) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The session decides; an ignored event keeps the window open.
    if (m_pSession->QueryClose()) {
        event->accept();
    } else {
        event->ignore();
    }
}

namespace {

// Keeps only local-file URLs, encoded for the file system; other URLs are skipped.
std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return files;
}

} // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Enter uses the same test as move, so a drag is accepted or refused the same way at both.
    dragMoveEvent(event);
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    // All three must hold: the session takes files, drops are enabled, and the data has at least
    // one local file.
    if (m_pSession->AcceptsFiles() && acceptDrops() && !LocalFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::string> files = LocalFiles(event->mimeData());
    // Checked again at the drop, because the session's state can change during the drag.
    if (!m_pSession->AcceptsFiles() || !acceptDrops() || files.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Activated so the questions the opens may ask appear over this window. The timer's context is
    // this, so the opens are dropped if the window is destroyed first.
    activateWindow();
    // The opens may ask questions; run them after the drop has completed.
    QTimer::singleShot(0, this,
                       [this, files = std::move(files)] { m_pSession->OpenDroppedFiles(files); });
}
