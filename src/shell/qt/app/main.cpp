/*
 * Entry point: answers -h, --help and --version from the raw arguments and exits; otherwise it
 * builds the QApplication, starts the app object with the arguments Qt leaves, runs the event loop
 * and returns its exit code. ExitInstance runs after InitInstance both when starting fails and
 * after a normal run.
 */
#include "core/res/Version.h"
#include "shell/qt/app/KLTApp.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* USAGE = R"(Usage: klt [OPTIONS] [FILE]

Receives a machine's operation history over a serial port, shows it, saves it as a
Shift-JIS text file, opens it again and prints it. With FILE it opens that history
file; when a copy of KLT already runs, the file goes to that copy.

  -h, --help     show this help
  --version      show the version

Qt's standard options, such as -platform NAME, apply too. A reception in progress
is kept in $XDG_STATE_HOME/klt/unsaved-history.txt (~/.local/state/klt/) until it
is saved. To receive without a window, see klt-capture(1).
)";

} // namespace

int main(int argc, char* argv[]) {
    // Answered before the GUI starts, so that they need no display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // KLT_VERSION must be a string literal to be joined with "klt " here.
            std::puts("klt " KLT_VERSION);
            return 0;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KLT"));
    QApplication::setDesktopFileName(QStringLiteral("klt"));

    CKLTApp app;
    if (!app.InitInstance(QApplication::arguments())) {
        app.ExitInstance();
        return app.ExitCode();
    }
    const int exitCode = QApplication::exec();
    app.ExitInstance();
    return exitCode;
}
