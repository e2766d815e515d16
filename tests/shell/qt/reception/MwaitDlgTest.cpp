/*
 * Checks the wait dialog's texts and how its modal run ends: a value given to EndDialog comes back
 * from DoModal, while every way the user can leave yields 2. The helper queues the test's action
 * and a fallback end on the dialog's own timers, then enters the modal loop.
 */
#include "shell/qt/reception/MwaitDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

int RunWaitDialog(CMwaitDlg& dlg, const std::function<void()>& action) {
    // Both timers fire inside DoModal's nested loop; if the action never ends the dialog, the 10 s
    // timer ends it with -1, which no test accepts, so a hang fails instead of blocking.
    QTimer::singleShot(0, &dlg, action);
    QTimer::singleShot(10000, &dlg, [&dlg] { dlg.EndDialog(-1); });
    return dlg.DoModal();
}

} // namespace

TEST(MwaitDlg, ShowsThePromptAndEndsWithTheValueGiven) {
    CMwaitDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "KLT");
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("prompt"))->text(),
              QString::fromUtf8("「M」ボタンを押して下さい。\n(30秒でタイムアウトします。)"));
    EXPECT_EQ(dlg.findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
              QString::fromUtf8("キャンセル"));
    // The same object serves every reception.
    EXPECT_EQ(RunWaitDialog(dlg, [&] { dlg.EndDialog(1); }), 1);
    EXPECT_EQ(RunWaitDialog(dlg, [&] { dlg.EndDialog(0); }), 0);
}

TEST(MwaitDlg, UserEndsItOnlyAsCancelled) {
    CMwaitDlg dlg;
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"cancel button",
         [&] {
             QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("cancelButton")),
                               Qt::LeftButton);
         }},
        {"escape", [&] { QTest::keyClick(&dlg, Qt::Key_Escape); }},
        {"close box", [&] { dlg.close(); }},
        // Enter must never pass for the marker (1): it presses Cancel, the only button.
        {"enter", [&] { QTest::keyClick(&dlg, Qt::Key_Return); }},
    };
    for (const auto& [name, way] : ways) {
        EXPECT_EQ(RunWaitDialog(dlg, way), 2) << name;
    }
}
