/*
 * Builds and runs a Qt file dialog for opening or saving a history. It takes the title and the
 * all-files filter from the string resources, and the first filter and the default extension from
 * the document template string.
 */
#include "shell/qt/framework/FileDialog.h"

#include "core/res/Strings.h"

#include <QFileDialog>
#include <QFileSystemModel>

namespace klt {
namespace {

// The document template's string: "window\ndoc\nnew\nfilter name\nextension\n...".
QString TemplateField(int index) {
    // An index past the last field gives an empty string.
    return QString::fromUtf8(res::LoadString(res::IDR_MAINFRAME))
        .split(QLatin1Char('\n'))
        .value(index);
}

} // namespace

std::optional<QString> DoPromptFileName(FileDialogKind kind, const QString& proposedName,
                                        QWidget* parent) {
    const QString title = QString::fromUtf8(res::LoadString(
        kind == FileDialogKind::Open ? res::AFX_IDS_OPENFILE : res::AFX_IDS_SAVEFILE));
    const QStringList filters = {TemplateField(3),
                                 QString::fromUtf8(res::LoadString(res::AFX_IDS_ALLFILTER))};
    QFileDialog dialog(parent, title);
    // The dialog Qt draws itself is needed so that its QFileSystemModel child can be found below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    // "*.*" means every file, also those without a dot in their names.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, allFiles = filters.constLast()](const QString& filter) {
                         if (filter != allFiles) {
                             return;
                         }
                         if (auto* model = dialog.findChild<QFileSystemModel*>()) {
                             // In Qt, "*.*" matches only names that contain a dot, so for the
                             // all-files filter the dialog's model is widened to "*".
                             model->setNameFilters({QStringLiteral("*")});
                         }
                     });
    if (kind == FileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The suffix is given without its dot: a field ".txt" becomes "txt".
        dialog.setDefaultSuffix(TemplateField(4).mid(1));
        if (!proposedName.isEmpty()) {
            dialog.selectFile(proposedName);
        }
    }
    // Cancelling, or accepting with no path, gives nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace klt
