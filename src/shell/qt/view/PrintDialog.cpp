/*
 * Shows the platform print dialog over the caller's printer for a fixed page range, offering page
 * ranges and print-to-file but not selection or current page.
 */
#include "shell/qt/view/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace klt {

bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(minPage, maxPage);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Any result other than Accepted, such as a cancel, returns false.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace klt
