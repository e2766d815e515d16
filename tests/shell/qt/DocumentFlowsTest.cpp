/*
 * Drives the shell's document commands (save as, open, closing the window) through a real app and
 * its main window. Each test queues answers in CDialogAnswers before it issues a command, because
 * the file dialogs and message boxes are modal and are answered from inside their own loops. When
 * OnCommand returns, the test checks what was recorded: titles, filters, proposed names, folders,
 * box texts and owners. TearDown then fails the test if a queued answer went unused or if anything
 * came up without one.
 */
#include "DialogAnswers.h"
#include "GuiTestSupport.h"

#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/app/KLTApp.h"
#include "shell/qt/app/MainFrame.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Expected box text: the resource string with each "%1" replaced by argument, so
// Text(AFX_IDP_ASK_TO_SAVE, "h.txt") puts the file name where the placeholder stood.
QString Text(unsigned id, const QString& argument = QString()) {
    return QString::fromUtf8(res::LoadString(id)).replace(QStringLiteral("%1"), argument);
}

// A file that can't be opened reads as "<missing>", so a failed comparison shows that word instead
// of empty bytes.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed open records a fatal failure and returns from this helper before anything is written.
void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The document flows as the Qt shell shows them: its file dialogs, the texts of its message
// boxes with native file names, the close box. What the flows decide is tested in the core.
class DocumentFlowsTest : public ::testing::Test {
protected:
    // The temporary folder must exist before Path builds names in it; OnFileNew creates the main
    // window and its document, which every test reaches through m_frame and m_doc.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_app.OnFileNew());
        m_frame = m_app.GetMainWnd();
        m_doc = m_frame->GetActiveDocument();
    }
    void TearDown() override {
        EXPECT_TRUE(m_answers.AllAnswered()) << "a box or dialog expected but not shown";
        EXPECT_EQ(m_answers.Unanswered(), 0) << "a box or dialog not expected";
        m_doc->SetModifiedFlag(false); // the fixture's window closes without asking
    }

    // Files live in the temporary folder, which is removed along with the fixture.
    QString Path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // Leaves the document with unsaved text, which is what makes the later flows ask to save.
    void Receive(const char* text) { m_doc->AppendText(text); }

    QTemporaryDir m_dir;
    // Declared before m_app, so its event filter is installed before the app makes any window and
    // is removed only after the app is destroyed.
    CDialogAnswers m_answers;
    CKLTApp m_app;
    CMainFrame* m_frame = nullptr;
    CKLTDoc* m_doc = nullptr;
};

TEST_F(DocumentFlowsTest, SaveAsShowsTheDialogWithItsFiltersAndTakesTheNewName) {
    // Commands are only issued once the frame reports them enabled.
    ASSERT_TRUE(WaitUntil([this] { return m_frame->IsCommandEnabled(res::ID_FILE_SAVE_AS); }));
    // The bytes include CP932 double-byte pairs; "END" has no line end after it.
    Receive("A\r\n\r\n\x82\x61\x82\x62\r\nEND");
    // Typed without its extension: the dialog adds ".txt".
    m_answers.Choose(Path("history"));
    // Returns once the dialog has been answered from inside its modal loop and closed.
    m_frame->OnCommand(res::ID_FILE_SAVE_AS);

    ASSERT_EQ(m_answers.FileDialogs().size(), 1u);
    const CDialogAnswers::FileDialog& dialog = m_answers.FileDialogs()[0];
    EXPECT_EQ(dialog.title, QStringLiteral("名前を付けて保存"));
    EXPECT_EQ(dialog.mode, QFileDialog::AcceptSave);
    // The name proposed for a document that was never saved, with the extension already added.
    EXPECT_EQ(dialog.name, QStringLiteral("無題.txt"));
    EXPECT_EQ(dialog.filters, (QStringList{QStringLiteral("KLT Files (*.txt)"),
                                           QStringLiteral("すべてのファイル (*.*)")}));
    EXPECT_EQ(dialog.owner, m_frame);

    // The pairs are saved unchanged, and the file ends at the last CRLF without the "END" that had
    // no line end.
    EXPECT_EQ(ReadAll(Path("history.txt")), QByteArray("A\r\n\r\n\x82\x61\x82\x62\r\n"));
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("history.txt - KLT"));

    // The next save as proposes the path it was saved to; saving over it is asked first.
    m_answers.Clear();
    // Flow: the dialog takes history.txt, a Yes/No box asks whether to replace it, No is pressed,
    // and the dialog stays up and takes the Cancel as well.
    m_answers.Choose(Path("history.txt"));
    m_answers.Press(QMessageBox::No);
    m_answers.Cancel(); // the dialog again, after the No
    m_frame->OnCommand(res::ID_FILE_SAVE_AS);
    // The dialog that stayed up after the No is one dialog, so only one is recorded.
    ASSERT_EQ(m_answers.FileDialogs().size(), 1u);
    EXPECT_EQ(m_answers.FileDialogs()[0].name, QStringLiteral("history.txt"));
    EXPECT_EQ(m_answers.FileDialogs()[0].folder, m_dir.path());
    ASSERT_EQ(m_answers.Boxes().size(), 1u);
    EXPECT_TRUE(m_answers.Boxes()[0].text.contains(QStringLiteral("history.txt")));
    EXPECT_EQ(m_answers.Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST_F(DocumentFlowsTest, OpenShowsItsDialogAndMessagesNameTheFile) {
    // Mixed line ends plus a last line without an end must still load as three lines (checked at
    // 287).
    Write(Path("h.txt"), "one\nTWO\r\nthree");
    ASSERT_TRUE(WaitUntil([this] { return m_frame->IsCommandEnabled(res::ID_FILE_OPEN); }));
    m_answers.Choose(Path("h.txt"));
    m_frame->OnCommand(res::ID_FILE_OPEN);
    ASSERT_EQ(m_answers.FileDialogs().size(), 1u);
    EXPECT_EQ(m_answers.FileDialogs()[0].title, QStringLiteral("開く"));
    EXPECT_EQ(m_answers.FileDialogs()[0].mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(m_answers.FileDialogs()[0].fileMode, QFileDialog::ExistingFile);
    ASSERT_EQ(m_doc->GetLineCount(), 3u);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("h.txt - KLT"));

    // The file chosen is gone by the time it is opened.
    Receive("unsaved\r\n");
    Write(Path("gone.txt"), "soon gone\r\n");
    // Answers are used in the order the boxes come up: No to the ask-to-save box, then Ok to the
    // file-not-found box.
    m_answers.Press(QMessageBox::No);
    m_answers.Press(QMessageBox::Ok);
    // The callback deletes the file after the dialog accepts and before the app opens it.
    m_answers.Choose(Path("gone.txt"), [this] { QFile::remove(Path("gone.txt")); });
    m_frame->OnCommand(res::ID_FILE_OPEN);
    ASSERT_EQ(m_answers.Boxes().size(), 2u);
    const CDialogAnswers::Box& question = m_answers.Boxes()[0];
    EXPECT_EQ(question.text, Text(res::AFX_IDP_ASK_TO_SAVE, QStringLiteral("h.txt")));
    EXPECT_EQ(question.title, QStringLiteral("KLT"));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(question.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(question.owner, m_frame);
    EXPECT_EQ(m_answers.Boxes()[1].text,
              Text(res::AFX_IDP_FILE_NOT_FOUND, QDir::toNativeSeparators(Path("gone.txt"))));
    EXPECT_EQ(m_answers.Boxes()[1].icon, QMessageBox::Warning);
    EXPECT_EQ(m_answers.Boxes()[1].buttons, QMessageBox::Ok);
}

TEST_F(DocumentFlowsTest, ClosingTheWindowAsksFirstAndCancelKeepsItOpen) {
    ASSERT_TRUE(WaitUntil([this] { return m_frame->isVisible(); }));
    Receive("unsaved\r\n");
    m_answers.Press(QMessageBox::Cancel);
    // close() returns false when Cancel is pressed in the ask-to-save box, and the window stays
    // up.
    EXPECT_FALSE(m_frame->close());
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_EQ(m_answers.Boxes().size(), 1u);

    m_answers.Press(QMessageBox::No);
    // With No, exit closes the window without saving.
    m_frame->OnCommand(res::ID_APP_EXIT);
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_answers.Boxes().size(), 2u);
}

} // namespace
