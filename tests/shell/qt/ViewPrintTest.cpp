// Printing through the history view: the print dialog's choices, the pages, and preview.

#include "DialogAnswers.h"

#include "core/document/KLTDoc.h"
#include "shell/qt/view/KLTView.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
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

// Stands in for the print dialog, whose choices a printer cannot give back to a test: records
// the pages it was offered and makes the queued choices in the printer, as the user would in
// the dialog (also when cancelling it).
class CPrintDialogStandIn {
public:
    struct Answer {
        bool accepted = true;
        int fromPage = 0; // 0 and 0: all pages
        int toPage = 0;
        std::string outputFileName; // print to this PDF file instead of a printer
    };
    struct Offered {
        int minPage;
        int maxPage;
    };

    void SetNextAnswer(const Answer& answer) { m_answers.push_back(answer); }
    bool HasQueuedAnswers() const { return !m_answers.empty(); }
    const std::vector<Offered>& Shown() const { return m_shown; }
    void Reset() {
        m_answers.clear();
        m_shown.clear();
    }

    bool Run(QPrinter& printer, int minPage, int maxPage) {
        m_shown.push_back({minPage, maxPage});
        if (m_answers.empty()) {
            return false;
        }
        const Answer answer = m_answers.front();
        m_answers.pop_front();
        if (!answer.outputFileName.empty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(answer.outputFileName));
        }
        if (answer.fromPage > 0 || answer.toPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(answer.fromPage, answer.toPage);
        }
        return answer.accepted;
    }

private:
    std::deque<Answer> m_answers;
    std::vector<Offered> m_shown;
};

class ViewPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_dir = fs::path(KLT_BINARY_DIR) / "tests" / "view-print" / name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_view.SetDocument(&m_doc);
    }

    void TearDown() override {
        EXPECT_FALSE(m_printDialog.HasQueuedAnswers());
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
    CPrintDialogStandIn m_printDialog;
    CKLTView m_view{nullptr, [this](QPrinter& printer, int minPage, int maxPage, QWidget*) {
                        return m_printDialog.Run(printer, minPage, maxPage);
                    }};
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
        m_printDialog.SetNextAnswer({true, c.fromPage, c.toPage, pdf.string()});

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
    m_printDialog.SetNextAnswer({false, 0, 0, pdf.string()});

    m_view.OnFilePrint();

    EXPECT_EQ(m_printDialog.Shown().size(), 1u);
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(ViewPrintTest, APrinterThatCannotStartIsReported) {
    MakeHistory(10);
    const fs::path pdf = m_dir / "no-such-folder" / "view.pdf";
    m_printDialog.SetNextAnswer({true, 0, 0, pdf.string()});
    CDialogAnswers answers;
    answers.Press(QMessageBox::Ok);

    m_view.OnFilePrint();

    ASSERT_EQ(answers.Boxes().size(), 1u);
    EXPECT_TRUE(answers.Boxes()[0].text.contains(QStringLiteral("印刷できませんでした")));
    EXPECT_EQ(answers.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.AllAnswered());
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
