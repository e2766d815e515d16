#pragma once

class QPrinter;
class QWidget;

namespace klt {

// Shows the print dialog for pages minPage … maxPage and leaves the user's choices (printer,
// page range, file for printing to a file) in printer. Returns false if the user cancelled.
bool RunPrintDialog(QPrinter& printer, int minPage, int maxPage, QWidget* parent);

} // namespace klt
