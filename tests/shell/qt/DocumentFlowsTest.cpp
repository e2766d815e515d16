#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/app/KLTApp.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/framework/FileDialog.h"
#include "shell/qt/framework/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using klt::FileDialogSeam;
using klt::MessageBoxSeam;

QString Text(unsigned id, const QString& argument = QString()) {
    return QString::fromUtf8(res::LoadString(id)).replace(QStringLiteral("%1"), argument);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The document flows as the Qt shell shows them: its file dialogs, the texts of its message
// boxes with native file names, the close box. What the flows decide is tested in the core.
class DocumentFlowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxSeam::Reset();
        FileDialogSeam::Reset();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_app.OnFileNew());
        m_frame = m_app.GetMainWnd();
        m_doc = m_frame->GetActiveDocument();
    }
    void TearDown() override {
        EXPECT_FALSE(MessageBoxSeam::HasQueuedAnswers()) << "a message box expected but not shown";
        EXPECT_FALSE(FileDialogSeam::HasQueuedAnswers()) << "a file dialog expected but not shown";
        MessageBoxSeam::Reset();
        FileDialogSeam::Reset();
        m_doc->SetModifiedFlag(false); // the fixture's window closes without asking
    }

    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    void Receive(const char* text) { m_doc->AppendText(text); }

    QTemporaryDir m_dir;
    CKLTApp m_app;
    CMainFrame* m_frame = nullptr;
    CKLTDoc* m_doc = nullptr;
};

TEST_F(DocumentFlowsTest, SaveAsShowsTheDialogWithItsFiltersAndTakesTheNewName) {
    ASSERT_TRUE(WaitUntil([this] { return m_frame->IsCommandEnabled(res::ID_FILE_SAVE_AS); }));
    Receive("A\r\n\r\n\x82\x61\x82\x62\r\nEND");
    FileDialogSeam::SetNextFileName(Path("history.txt"));
    m_frame->OnCommand(res::ID_FILE_SAVE_AS);

    ASSERT_EQ(FileDialogSeam::Shown().size(), 1);
    const klt::ShownFileDialog& dialog = FileDialogSeam::Shown()[0];
    EXPECT_EQ(dialog.title, QStringLiteral("名前を付けて保存"));
    EXPECT_EQ(dialog.proposedName, QStringLiteral("無題.txt"));
    EXPECT_EQ(dialog.filters, (QStringList{QStringLiteral("KLT Files (*.txt)"),
                                           QStringLiteral("すべてのファイル (*.*)")}));

    EXPECT_EQ(ReadAll(Path("history.txt")), QByteArray("A\r\n\r\n\x82\x61\x82\x62\r\n"));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("history.txt - KLT"));

    // The next save as proposes the path it was saved to, as the system writes paths.
    FileDialogSeam::Reset();
    FileDialogSeam::SetNextCancel();
    m_frame->OnCommand(res::ID_FILE_SAVE_AS);
    EXPECT_EQ(FileDialogSeam::Shown()[0].proposedName,
              QDir::toNativeSeparators(Path("history.txt")));
}

TEST_F(DocumentFlowsTest, OpenShowsItsDialogAndMessagesNameTheFile) {
    Write(Path("h.txt"), "one\nTWO\r\nthree");
    ASSERT_TRUE(WaitUntil([this] { return m_frame->IsCommandEnabled(res::ID_FILE_OPEN); }));
    FileDialogSeam::SetNextFileName(Path("h.txt"));
    m_frame->OnCommand(res::ID_FILE_OPEN);
    EXPECT_EQ(FileDialogSeam::Shown()[0].title, QStringLiteral("開く"));
    ASSERT_EQ(m_doc->GetLineCount(), 3u);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("h.txt - KLT"));

    Receive("unsaved\r\n");
    MessageBoxSeam::SetNextAnswer(klt::IDNO);
    MessageBoxSeam::SetNextAnswer(klt::IDOK);
    FileDialogSeam::SetNextFileName(Path("missing.txt"));
    m_frame->OnCommand(res::ID_FILE_OPEN);
    ASSERT_EQ(MessageBoxSeam::Shown().size(), 2);
    EXPECT_EQ(MessageBoxSeam::Shown()[0].text,
              Text(res::AFX_IDP_ASK_TO_SAVE, QStringLiteral("h.txt")));
    EXPECT_EQ(MessageBoxSeam::Shown()[0].icon, klt::MsgIcon::Question);
    EXPECT_EQ(MessageBoxSeam::Shown()[0].buttons, klt::MsgButtons::YesNoCancel);
    EXPECT_EQ(MessageBoxSeam::Shown()[1].text,
              Text(res::AFX_IDP_FILE_NOT_FOUND, QDir::toNativeSeparators(Path("missing.txt"))));
    EXPECT_EQ(MessageBoxSeam::Shown()[1].icon, klt::MsgIcon::Exclamation);
    MessageBoxSeam::Reset();
}

TEST_F(DocumentFlowsTest, ClosingTheWindowAsksFirstAndCancelKeepsItOpen) {
    ASSERT_TRUE(WaitUntil([this] { return m_frame->isVisible(); }));
    Receive("unsaved\r\n");
    MessageBoxSeam::SetNextAnswer(klt::IDCANCEL);
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(MessageBoxSeam::Shown().size(), 1);
    MessageBoxSeam::Reset();

    MessageBoxSeam::SetNextAnswer(klt::IDNO);
    m_frame->OnCommand(res::ID_APP_EXIT);
    EXPECT_FALSE(m_frame->isVisible());
}

} // namespace
