// A KLT main window in a process of its own, for the tests that end it by a signal
// (test-only). The recovery folder is the app's own: $XDG_STATE_HOME/klt.
//
//   klt_reception_child receive PORT SAVE_PATH PERIOD_MS
//       Receives from PORT with the recovery file written every PERIOD_MS, printing
//       "lines N" whenever the history has grown. Ended by a termination request the way
//       the app is, it then saves the history as it stood to SAVE_PATH and prints
//       "ended port PORT_OPEN reader READER_RUNNING"; its exit status is the app's.
//   klt_reception_child recover yes|no SAVE_PATH
//       Starts as the app does, answering the recovery question; saves the history to
//       SAVE_PATH and prints "asked ASKED modified MODIFIED title TITLE".
#include "core/document/KLTDoc.h"
#include "core/res/Strings.h"
#include "shell/qt/DialogAnswers.h"
#include "shell/qt/app/MainFrame.h"
#include "shell/qt/app/TerminationHandler.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Save(const CKLTDoc& doc, const char* path) {
    std::error_code error;
    return doc.SaveToFile(path, error);
}

int Recover(CMainFrame& frame, bool yes, const char* savePath) {
    CDialogAnswers answers;
    answers.Press(yes ? QMessageBox::Yes : QMessageBox::No);
    frame.Session().StartUp(std::string());
    const CKLTDoc& doc = *frame.GetActiveDocument();
    const QString question = QString::fromUtf8(res::LoadString(res::IDS_RECOVER_HISTORY));
    const bool asked = !answers.Boxes().empty() && answers.Boxes().front().text == question;
    std::printf("asked %d modified %d title %s\n", asked ? 1 : 0, doc.IsModified() ? 1 : 0,
                doc.GetTitle().c_str());
    return Save(doc, savePath) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "recover" && argc == 4) {
        CMainFrame frame;
        if (!frame.Session().Start()) {
            return 1;
        }
        return Recover(frame, std::strcmp(argv[2], "yes") == 0, argv[3]);
    }
    if (mode != "receive" || argc != 5) {
        std::fprintf(stderr, "usage: see the source\n");
        return 2;
    }
    const std::string port = argv[2];
    const char* savePath = argv[3];
    kltapp::SessionSettings settings;
    settings.recovery.periodMs = static_cast<unsigned>(std::atoi(argv[4]));
    CMainFrame frame(std::move(settings));
    if (!frame.Session().Start()) {
        return 1;
    }
    CKLTDoc& doc = *frame.GetActiveDocument();
    CTerminationHandler termination(frame.Session());
    if (!termination.IsWatching()) {
        return 1;
    }
    // Any message box (the end of a reception that outran the test) is answered.
    CDialogAnswers answers;
    answers.PressOnAnyOther(QMessageBox::Ok);

    bool started = false;
    std::size_t reported = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!started &&
            frame.Session().Controller().GetState() == CReceptionController::STATE_READY) {
            started = true;
            frame.Session().Controller().SetPortName(port);
            frame.OnCommand(res::ID_RECEIVE_START);
        }
        if (doc.GetLineCount() != reported) {
            reported = doc.GetLineCount();
            std::printf("lines %zu\n", reported);
            std::fflush(stdout);
        }
    });
    poll.start(20);

    const int status = QApplication::exec();
    poll.stop();
    std::printf("ended port %d reader %d\n", frame.Session().Controller().IsPortOpen() ? 1 : 0,
                frame.Session().Controller().IsReaderRunning() ? 1 : 0);
    const bool saved = Save(doc, savePath);
    // Nothing may ask on the way out.
    doc.SetModifiedFlag(false);
    return saved ? status : 1;
}
