/*
 * Tests run CComSelectDlg modally over a port list supplied by the test, or the system's ports in
 * one test, and act from inside its loop through a zero-delay timer set by Run. Each then checks
 * DoModal's result and the 260-byte buffer the dialog writes the chosen port name into, which must
 * stay byte for byte unchanged when the dialog is cancelled. With no ports the dialog shows a
 * message box, answered through CDialogAnswers, and ends without appearing. A last group checks
 * the order of listed ports, column widths, keyboard selection and the code-page conversion
 * helpers.
 */
#include "shell/qt/reception/ComSelectDlg.h"
#include "core/reception/SystemPorts.h"
#include "core/res/Strings.h"
#include "platform/posix/VirtualPortRegistry.h"
#include "shell/qt/DialogAnswers.h"
#include "shell/qt/framework/MessageBox.h"
#include "shell/qt/reception/PortEnumeration.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Local aliases let DoModal's results be compared with the codes the dialog uses.
constexpr int IDOK = klt::IDOK;
constexpr int IDCANCEL = klt::IDCANCEL;

// The dialog shows these with ttyS0 first and each description cut before its "(COMn)", leaving a
// trailing blank.
const std::vector<EnumeratedPort> kTwoPorts = {
    {"ttyUSB0", "USB Serial Port (COM5)", false},
    {"ttyS0", "Communications Port (COM1)", false},
};

// The dialog's ports come from the test, not from the machine it runs on.
PortLister Ports(std::vector<EnumeratedPort> ports) {
    // The vector is captured by value, so the lister stays valid after the caller's argument is
    // gone.
    return [ports] { return ports; };
}

// The list is looked up by object name; a missing widget gives null.
QTableWidget* List(CComSelectDlg& dlg) {
    return dlg.findChild<QTableWidget*>(QStringLiteral("portList"));
}

QPushButton* Button(CComSelectDlg& dlg, const char* name) {
    return dlg.findChild<QPushButton*>(QString::fromLatin1(name));
}

class ComSelectDlgTest : public ::testing::Test {
protected:
    // A zeroed buffer makes "nothing written" read as an empty string.
    void SetUp() override { std::memset(m_szPortName, 0, sizeof m_szPortName); }

    // Runs the dialog modally; action runs inside its message loop once it is up.
    int Run(CComSelectDlg& dlg, std::function<void()> action) {
        // The timer fires only once DoModal's loop runs, and its parent dlg drops it if the dialog
        // is destroyed first; visibility is recorded before the action runs.
        QTimer::singleShot(0, &dlg, [&dlg, action] {
            m_bWasVisible = dlg.isVisible();
            action();
        });
        // A guard so a fault in the dialog fails the test instead of hanging it.
        QTimer::singleShot(10000, &dlg, [&dlg] {
            if (dlg.IsRunning()) {
                dlg.EndDialog(-1);
            }
        });
        // The result is the code the action or the guard ended the dialog with.
        return dlg.DoModal();
    }

    char m_szPortName[260];
    // Static because the timer's lambda captures the dialog and the action but not this.
    static inline bool m_bWasVisible = false;
};

} // namespace

TEST_F(ComSelectDlgTest, OpensWithTheTopRowSelectedAndEnterChoosesIt) {
    CComSelectDlg dlg(m_szPortName, nullptr, Ports(kTwoPorts));
    QTableWidget* list = List(dlg);
    int selectedRow = -1;
    bool listHasFocus = false;
    QStringList rows;
    const int result = Run(dlg, [&] {
        for (int row = 0; row < list->rowCount(); ++row) {
            // Both columns of each row, as "name|description".
            rows << list->item(row, 0)->text() + "|" + list->item(row, 1)->text();
        }
        const auto selected = list->selectionModel()->selectedRows();
        selectedRow = selected.size() == 1 ? selected.front().row() : -1;
        listHasFocus = dlg.focusWidget() == list;
        // Return in the list accepts with the selected row, as OK does.
        QTest::keyClick(list, Qt::Key_Return);
    });
    EXPECT_TRUE(m_bWasVisible);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(rows, (QStringList{"ttyS0|Communications Port ", "ttyUSB0|USB Serial Port "}));
    EXPECT_EQ(selectedRow, 0);
    EXPECT_TRUE(listHasFocus);
    EXPECT_STREQ(m_szPortName, "ttyS0");
    EXPECT_EQ(dlg.windowTitle(), "KLT");
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), QString::fromUtf8("COMポート番号"));
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), QString::fromUtf8("デバイスの説明"));
    EXPECT_EQ(Button(dlg, "cancelButton")->text(), QString::fromUtf8("キャンセル"));
}

TEST_F(ComSelectDlgTest, ClickingARowAndOkChoosesThatRow) {
    CComSelectDlg dlg(m_szPortName, nullptr, Ports(kTwoPorts));
    QTableWidget* list = List(dlg);
    const int result = Run(dlg, [&] {
        // A click on row 1's description cell selects that whole row before OK.
        const QRect cell = list->visualItemRect(list->item(1, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(Button(dlg, "okButton"), Qt::LeftButton);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_STREQ(m_szPortName, "ttyUSB0");
}

TEST_F(ComSelectDlgTest, KeysMoveBetweenRowsAndKeepExactlyOneSelected) {
    CComSelectDlg dlg(m_szPortName, nullptr,
                      Ports({{"ttyS0", "", false}, {"ttyS1", "", false}, {"ttyUSB0", "", false}}));
    QTableWidget* list = List(dlg);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row; // the one selected row after the key
    } moves[] = {
        {Qt::Key_End, Qt::NoModifier, 2},       {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_Right, Qt::NoModifier, 0},     {Qt::Key_End, Qt::NoModifier, 2},
        {Qt::Key_Home, Qt::ControlModifier, 0}, {Qt::Key_End, Qt::ControlModifier, 2},
        {Qt::Key_Up, Qt::NoModifier, 1},        {Qt::Key_Up, Qt::ControlModifier, 0},
        {Qt::Key_Down, Qt::ControlModifier, 1}, {Qt::Key_Space, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 2},  {Qt::Key_PageUp, Qt::NoModifier, 0},
        {Qt::Key_End, Qt::ControlModifier, 2},
    };
    std::vector<std::string> seen;
    const int result = Run(dlg, [&] {
        for (const auto& move : moves) {
            QTest::keyClick(list, move.key, move.modifiers);
            std::string selected;
            for (const QModelIndex& row : list->selectionModel()->selectedRows()) {
                selected += std::to_string(row.row());
            }
            // Each entry is "selected rows/current row", e.g. "2/2"; two selected rows would show
            // as "01/…".
            seen.push_back(selected + "/" + std::to_string(list->currentRow()));
        }
        QTest::keyClick(list, Qt::Key_Return);
    });
    std::vector<std::string> expected;
    for (const auto& move : moves) {
        expected.push_back(std::to_string(move.row) + "/" + std::to_string(move.row));
    }
    EXPECT_EQ(seen, expected) << "selected rows/current row after each key";
    EXPECT_EQ(result, IDOK);
    // The last move left row 2, the third port.
    EXPECT_STREQ(m_szPortName, "ttyUSB0");
}

TEST_F(ComSelectDlgTest, CancelEscapeAndCloseKeepTheEarlierChoice) {
    const std::pair<const char*, std::function<void(CComSelectDlg&)>> ways[] = {
        {"cancel button",
         [](CComSelectDlg& d) { QTest::mouseClick(Button(d, "cancelButton"), Qt::LeftButton); }},
        {"escape", [](CComSelectDlg& d) { QTest::keyClick(List(d), Qt::Key_Escape); }},
        {"close box", [](CComSelectDlg& d) { d.close(); }},
    };
    for (const auto& [name, way] : ways) {
        // Filling with 0x7E behind the short name means the memcmp over all 260 bytes shows that
        // cancelling wrote nothing, not even past the terminator.
        std::memset(m_szPortName, 0x7E, sizeof m_szPortName);
        std::strcpy(m_szPortName, "pts/9");
        char before[260];
        std::memcpy(before, m_szPortName, sizeof before);
        CComSelectDlg dlg(m_szPortName, nullptr, Ports(kTwoPorts));
        const int result = Run(dlg, [&] { way(dlg); });
        EXPECT_EQ(result, IDCANCEL) << name;
        EXPECT_EQ(std::memcmp(before, m_szPortName, sizeof before), 0) << name;
    }
}

TEST_F(ComSelectDlgTest, OkWithNothingSelectedDoesNothing) {
    CComSelectDlg dlg(m_szPortName, nullptr, Ports(kTwoPorts));
    bool stillRunning = false;
    const int result = Run(dlg, [&] {
        // With no row selected OK leaves the dialog up; Cancel then ends it and the zeroed buffer
        // stays empty.
        List(dlg)->clearSelection();
        QTest::mouseClick(Button(dlg, "okButton"), Qt::LeftButton);
        stillRunning = dlg.IsRunning() && dlg.isVisible();
        QTest::mouseClick(Button(dlg, "cancelButton"), Qt::LeftButton);
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_szPortName[0], '\0');
}

TEST_F(ComSelectDlgTest, NoPortShowsMessage102AndCancelsWithoutShowing) {
    std::strcpy(m_szPortName, "ttyS3");
    CDialogAnswers answers;
    answers.Press(QMessageBox::Ok);
    CComSelectDlg dlg(m_szPortName, nullptr, Ports({}));
    bool everShown = false;
    // Set before DoModal, the timer runs either in its loop or in the processEvents after it; both
    // times the dialog must be hidden.
    QTimer::singleShot(0, &dlg, [&] { everShown = dlg.isVisible(); });
    const int result = dlg.DoModal();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(dlg.isVisible());
    QApplication::processEvents();
    EXPECT_FALSE(everShown);
    ASSERT_EQ(answers.Boxes().size(), 1u);
    EXPECT_EQ(answers.Boxes()[0].text, QString::fromUtf8(res::LoadString(res::IDS_NO_COM_PORT)));
    EXPECT_EQ(answers.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answers.Boxes()[0].buttons, QMessageBox::Ok);
    EXPECT_STREQ(m_szPortName, "ttyS3");
}

TEST_F(ComSelectDlgTest, ColumnsAreAsWideAsHeadingOrWidestEntry) {
    const std::string wide(60, 'W');
    CComSelectDlg dlg(m_szPortName, nullptr,
                      Ports({{"ttyS0", wide, false}, {"ttyS1", "x", false}}));
    QTableWidget* list = List(dlg);
    int nameWidth = 0;
    int descriptionWidth = 0;
    int headingWidth = 0;
    int widestDescription = 0;
    Run(dlg, [&] {
        nameWidth = list->columnWidth(0);
        descriptionWidth = list->columnWidth(1);
        headingWidth = list->horizontalHeader()->sectionSizeHint(0);
        widestDescription = list->fontMetrics().horizontalAdvance(QString::fromStdString(wide));
        // Closing ends the dialog; only the widths read while it was up matter.
        dlg.close();
    });
    // The port names are shorter than their heading, the description longer than its own.
    EXPECT_GE(nameWidth, headingWidth);
    EXPECT_GE(descriptionWidth, widestDescription);
    EXPECT_GT(descriptionWidth, list->horizontalHeader()->sectionSizeHint(1));
}

TEST_F(ComSelectDlgTest, ANameOf258CharactersIsCopiedWhole) {
    // 258 characters plus the terminator fill bytes 0 to 258, so byte 259 must keep its 0x7E fill;
    // as the only port, its row is already selected when OK is clicked.
    const std::string longest(258, 'p');
    std::memset(m_szPortName, 0x7E, sizeof m_szPortName);
    CComSelectDlg dlg(m_szPortName, nullptr, Ports({{longest, "", true}}));
    EXPECT_EQ(Run(dlg, [&] { QTest::mouseClick(Button(dlg, "okButton"), Qt::LeftButton); }), IDOK);
    EXPECT_EQ(std::string(m_szPortName), longest);
    EXPECT_EQ(m_szPortName[259], 0x7E); // nothing written past the copy limit
}

// Without the test list: the platform's ports plus a virtual port this process registers
// for a real pseudo-terminal, as the simulator does.
TEST_F(ComSelectDlgTest, ListsARegisteredVirtualPortAfterTheRealOnes) {
    // A pseudo-terminal master, made usable by grantpt and unlockpt; ptsname gives its device
    // path, and the port name is that path without "/dev/".
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    const std::string portName = device.substr(std::strlen("/dev/"));
    ASSERT_TRUE(vports::Register(portName, "KLT test machine"));

    // With no lister the dialog lists the platform's ports and the registered virtual port.
    CComSelectDlg dlg(m_szPortName);
    QTableWidget* list = List(dlg);
    int row = -1;
    QString description;
    const int result = Run(dlg, [&] {
        for (int i = 0; i < list->rowCount(); ++i) {
            if (list->item(i, 0)->text() == QString::fromStdString(portName)) {
                row = i;
                description = list->item(i, 1)->text();
            }
        }
        if (row >= 0) {
            // If the port is missing, OK takes the default row and the check on row below fails.
            list->selectRow(row);
        }
        QTest::mouseClick(Button(dlg, "okButton"), Qt::LeftButton);
    });
    // Unregistering and closing before the ASSERT keep a failed check from leaving the port
    // registered or the terminal open.
    vports::Unregister();
    ::close(master);

    ASSERT_GE(row, 0);
    // Virtual ports come after every real port.
    std::vector<EnumeratedPort> listed = EnumerateSystemPorts();
    // The row index must be at least the number of non-virtual ports EnumerateSystemPorts reports.
    EXPECT_GE(row, std::count_if(listed.begin(), listed.end(),
                                 [](const EnumeratedPort& port) { return !port.isVirtual; }));
    EXPECT_EQ(description, "KLT test machine");
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(std::string(m_szPortName), portName);
}

TEST(PortEnumeration, Cp932ConversionRoundTrips) {
    const QString text = QString::fromUtf8("USBシリアル変換 (COM5) ｱ");
    const std::string bytes = QStringToCp932(text);
    // ASCII stays one byte each, the first katakana becomes two bytes; é has no code-page form and
    // becomes "?".
    EXPECT_EQ(bytes.substr(0, 5), "USB\x83\x56");
    EXPECT_EQ(Cp932ToQString(bytes), text);
    EXPECT_EQ(QStringToCp932(QString::fromUtf8("é")), "?");
}

TEST_F(ComSelectDlgTest, OpensOnThePortChosenNowWhenItIsListedElseOnTheTopRow) {
    const struct {
        const char* chosen;
        int row;
    } cases[] = {{"ttyUSB0", 1}, {"ttyS0", 0}, {"ttyACM7", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        std::strcpy(m_szPortName, c.chosen);
        CComSelectDlg dlg(m_szPortName, nullptr, Ports(kTwoPorts));
        int selectedRow = -1;
        Run(dlg, [&] {
            const auto selected = List(dlg)->selectionModel()->selectedRows();
            selectedRow = selected.size() == 1 ? selected.front().row() : -1;
            EXPECT_EQ(List(dlg)->currentRow(), selectedRow);
            // Ending with IDCANCEL from inside the loop writes nothing, so the buffer keeps the
            // name put there before.
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(selectedRow, c.row);
        EXPECT_STREQ(m_szPortName, c.chosen) << "cancel keeps the choice";
    }
}
