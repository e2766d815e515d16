// Printing through the history view: the print dialog's choices, the pages, and preview.

#include "DialogAnswers.h"

#include "core/document/KLTDoc.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "L0001 操作履歴 end" in Shift-JIS, one line per index.
std::string HistoryLine(int index) {
    char id[16];
    std::snprintf(id, sizeof id, "L%04d ", index);
    return std::string(id) + "\x91\x80\x8D\xEC\x97\x9A\x97\xF0 \xB6\xC5 end";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pages and words of a PDF as pdftotext places them, one "page"/"word" line each, so
// that two PDFs can be compared for layout and nothing else (not their dates or titles).
std::vector<std::string> Layout(const fs::path& pdf) {
    const fs::path html = fs::path(pdf).replace_extension(".html");
    const std::string command = "pdftotext -bbox '" + pdf.string() + "' '" + html.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = ReadAll(html);
    std::vector<std::string> layout;
    const std::regex element(R"re(<page [^>]*>|<word [^>]*>[^<]*</word>)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
         it != std::sregex_iterator(); ++it) {
        layout.push_back(it->str());
    }
    return layout;
}

// Makes the user's choices in the real print dialog once it is up: printing to a PDF file, a
// page range, then Print or Cancel; records the pages it offered.
class CPrintDialogAnswers : public QObject {
public:
    struct Answer {
        bool accepted = true;
        int fromPage = 0; // 0 and 0: all pages
        int toPage = 0;
        std::string outputFileName;  // the PDF file printed to
        std::function<void()> taken; // runs once the dialog has taken the choices
    };
    struct Offered {
        int minPage;
        int maxPage;
    };

    CPrintDialogAnswers() { qApp->installEventFilter(this); }
    ~CPrintDialogAnswers() override { qApp->removeEventFilter(this); }

    void SetNextAnswer(Answer answer) { m_answers.push_back(std::move(answer)); }
    bool HasQueuedAnswers() const { return !m_answers.empty(); }
    const std::vector<Offered>& Shown() const { return m_shown; }
    int Unanswered() const { return m_nUnanswered; }
    void Reset() {
        m_answers.clear();
        m_shown.clear();
        m_nUnanswered = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            if (auto* dialog = qobject_cast<QPrintDialog*>(watched)) {
                QTimer::singleShot(0, this, [this, dialog = QPointer<QPrintDialog>(dialog)] {
                    if (dialog && dialog->isVisible()) {
                        Choose(*dialog);
                    }
                });
            }
        }
        return false;
    }

private:
    void Choose(QPrintDialog& dialog) {
        auto* from = dialog.findChild<QSpinBox*>(QStringLiteral("from"));
        auto* to = dialog.findChild<QSpinBox*>(QStringLiteral("to"));
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* range = dialog.findChild<QRadioButton*>(QStringLiteral("printRange"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        m_shown.push_back({from ? from->minimum() : -1, to ? to->maximum() : -1});
        if (m_answers.empty() || !from || !to || !printers || !file || !range || !buttons) {
            ++m_nUnanswered;
            dialog.reject();
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        // Printing to a file is the list's last entry, after the system's printers.
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(QString::fromStdString(answer.outputFileName));
        if (answer.fromPage > 0 || answer.toPage > 0) {
            range->click();
            from->setValue(answer.fromPage);
            to->setValue(answer.toPage);
        }
        if (!answer.accepted) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        if (answer.taken) {
            connect(&dialog, &QDialog::accepted, this, answer.taken, Qt::SingleShotConnection);
        }
        buttons->button(QDialogButtonBox::Ok)->click();
        if (dialog.isVisible()) {
            ++m_nUnanswered; // the dialog refused the choices
            dialog.reject();
        }
    }

    std::deque<Answer> m_answers;
    std::vector<Offered> m_shown;
    int m_nUnanswered = 0;
};

class ViewPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_dir = fs::path(KLT_BINARY_DIR) / "tests" / "view-print" / name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // No print server, so that nothing but the PDF file chosen is ever printed on.
        qputenv("CUPS_SERVER",
                QFile::encodeName(QString::fromStdString((m_dir / "none").string())));
        m_view.SetDocument(&m_doc);
    }

    void TearDown() override {
        EXPECT_FALSE(m_printDialog.HasQueuedAnswers());
        EXPECT_EQ(m_printDialog.Unanswered(), 0);
        EXPECT_TRUE(m_boxes.AllAnswered());
        EXPECT_EQ(m_boxes.Unanswered(), 0) << "a message box not expected";
        if (!HasFailure()) {
            fs::remove_all(m_dir);
        }
    }

    // The same history in the document and in a file for klt-print.
    fs::path MakeHistory(int lineCount) {
        std::string text;
        for (int i = 0; i < lineCount; ++i) {
            text += HistoryLine(i) + "\r\n";
        }
        m_doc.ClearHistory();
        m_doc.AppendText(text);
        const fs::path path = m_dir / "history.txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path PrintWithTool(const fs::path& history, const std::string& extra) {
        const fs::path pdf = m_dir / "tool.pdf";
        const std::string command = "'" + std::string(KLT_PRINT_EXE) + "' '" + history.string() +
                                    "' -o '" + pdf.string() + "' " + extra;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return pdf;
    }

    fs::path m_dir;
    CKLTDoc m_doc;
    CPrintDialogAnswers m_printDialog;
    CDialogAnswers m_boxes;
    CKLTView m_view;
};

TEST_F(ViewPrintTest, PrintingFromTheViewGivesTheToolsPages) {
    const struct {
        int lines;
        int fromPage;
        int toPage;
        const char* toolPages;
        int pages;
    } cases[] = {
        {600, 0, 0, "", 3},            // all pages
        {600, 2, 3, "--pages 2-3", 2}, // a range chosen in the dialog
        {0, 0, 0, "", 1},              // an empty history: the counter alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, pages " + std::to_string(c.fromPage) + "-" +
                     std::to_string(c.toPage));
        m_printDialog.Reset();
        const fs::path history = MakeHistory(c.lines);
        const fs::path pdf = m_dir / "view.pdf";
        fs::remove(pdf); // else the dialog asks whether to replace it
        m_printDialog.SetNextAnswer({true, c.fromPage, c.toPage, pdf.string(), {}});

        m_view.OnFilePrint();

        ASSERT_EQ(m_printDialog.Shown().size(), 1u);
        EXPECT_EQ(m_printDialog.Shown()[0].minPage, 1);
        EXPECT_EQ(m_printDialog.Shown()[0].maxPage, c.lines == 0 ? 1 : 3);
        const std::vector<std::string> printed = Layout(pdf);
        EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                                [](const std::string& e) { return e.rfind("<page", 0) == 0; }),
                  c.pages);
        EXPECT_EQ(printed, Layout(PrintWithTool(history, c.toolPages)));
    }
}

TEST_F(ViewPrintTest, CancellingThePrintDialogPrintsNothing) {
    MakeHistory(10);
    const fs::path pdf = m_dir / "view.pdf";
    m_printDialog.SetNextAnswer({false, 0, 0, pdf.string(), {}});

    m_view.OnFilePrint();

    EXPECT_EQ(m_printDialog.Shown().size(), 1u);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(ViewPrintTest, APrinterThatCannotStartIsReported) {
    MakeHistory(10);
    // The folder of the file chosen is gone by the time printing starts.
    const fs::path folder = m_dir / "gone";
    fs::create_directory(folder);
    m_printDialog.SetNextAnswer(
        {true, 0, 0, (folder / "view.pdf").string(), [&folder] { fs::remove_all(folder); }});
    m_boxes.Press(QMessageBox::Ok);

    m_view.OnFilePrint();

    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_TRUE(m_boxes.Boxes()[0].text.contains(QStringLiteral("印刷できませんでした")));
    EXPECT_EQ(m_boxes.Boxes()[0].icon, QMessageBox::Warning);
}

TEST_F(ViewPrintTest, PreviewShowsEveryPageWithoutAPrintDialog) {
    MakeHistory(600);
    int previewPages = -1;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
            if (auto* pages = preview->findChild<QPrintPreviewWidget*>()) {
                previewPages = pages->pageCount();
            }
        }
        if (modal) {
            modal->close();
        }
    });

    m_view.OnFilePrintPreview();

    EXPECT_EQ(previewPages, 3);
    EXPECT_TRUE(m_printDialog.Shown().empty());
}

} // namespace
