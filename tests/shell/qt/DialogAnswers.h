#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Answers the app's real message boxes and file dialogs as a user would (test-only). Every
// box or dialog is found when it is shown, recorded, and from inside its own modal loop given
// the next answer queued for its kind: a button pressed, a path typed into a file dialog's
// name field and confirmed, or Cancel (a file dialog that stays up takes the next answer
// too). A box with no answer queued gets the fallback button when one is set; anything else
// that comes up unanswered (or refuses the answer) is counted and closed, so that a test
// fails instead of hanging.
class CDialogAnswers : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        QWidget* owner;           // its parent widget
        QWindow* transientParent; // the window it stays above
    };
    struct FileDialog {
        QString title;
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode fileMode;
        QStringList filters;
        QString name;   // in the name field as the dialog came up
        QString folder; // the folder it showed
        QWidget* owner;
    };

    CDialogAnswers() { qApp->installEventFilter(this); }
    ~CDialogAnswers() override { qApp->removeEventFilter(this); }
    CDialogAnswers(const CDialogAnswers&) = delete;
    CDialogAnswers& operator=(const CDialogAnswers&) = delete;

    // The next message box: this button is pressed.
    void Press(QMessageBox::StandardButton button) { m_boxAnswers.push_back(button); }
    // Boxes with no answer queued: this button is pressed.
    void PressOnAnyOther(QMessageBox::StandardButton button) { m_fallback = button; }
    // Runs on every box just before it is answered, to see what else is up then.
    void LookAtEachBox(std::function<void(QMessageBox&)> look) { m_look = std::move(look); }

    // The next file dialog: path is typed and confirmed; chosen runs once the dialog has
    // taken it, before the app does anything with it.
    void Choose(const QString& path, std::function<void()> chosen = {}) {
        m_fileAnswers.push_back({path, std::move(chosen)});
    }
    void Cancel() { m_fileAnswers.push_back({std::nullopt, {}}); }

    const std::vector<Box>& Boxes() const { return m_boxes; }
    QStringList BoxTexts() const {
        QStringList texts;
        for (const Box& box : m_boxes) {
            texts.append(box.text);
        }
        return texts;
    }
    const std::vector<FileDialog>& FileDialogs() const { return m_fileDialogs; }

    bool AllAnswered() const { return m_boxAnswers.empty() && m_fileAnswers.empty(); }
    // Boxes and dialogs that came up without an answer for them, or would not take it.
    int Unanswered() const { return m_nUnanswered; }

    // Forgets the answers still queued and what was shown.
    void Clear() {
        m_boxAnswers.clear();
        m_fileAnswers.clear();
        m_boxes.clear();
        m_fileDialogs.clear();
        m_nUnanswered = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType() ||
            !static_cast<QWidget*>(watched)->isWindow()) {
            return false;
        }
        // Answered once the dialog's own loop runs, as the user's clicks would be.
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (box && box->isVisible()) {
                    Answer(*box);
                }
            });
        } else if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
            QTimer::singleShot(0, this, [this, dialog = QPointer<QFileDialog>(dialog)] {
                if (dialog && dialog->isVisible()) {
                    Answer(*dialog);
                }
            });
        }
        return false;
    }

private:
    void Answer(QMessageBox& box) {
        m_boxes.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                           box.standardButton(box.defaultButton()), box.parentWidget(),
                           box.windowHandle() ? box.windowHandle()->transientParent() : nullptr});
        if (m_look) {
            m_look(box);
        }
        std::optional<QMessageBox::StandardButton> answer = m_fallback;
        if (!m_boxAnswers.empty()) {
            answer = m_boxAnswers.front();
            m_boxAnswers.pop_front();
        }
        QAbstractButton* button = answer ? box.button(*answer) : nullptr;
        if (button == nullptr) {
            ++m_nUnanswered;
            box.reject();
            return;
        }
        button->click();
    }

    void Answer(QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        m_fileDialogs.push_back({dialog.windowTitle(), dialog.acceptMode(), dialog.fileMode(),
                                 dialog.nameFilters(), name ? name->text() : QString(),
                                 dialog.directory().absolutePath(), dialog.parentWidget()});
        // A dialog that stays up (a name refused, or a No to replacing a file) takes the
        // next answer too.
        while (dialog.isVisible()) {
            if (m_fileAnswers.empty() || name == nullptr || buttons == nullptr) {
                ++m_nUnanswered;
                dialog.reject();
                return;
            }
            FileAnswer answer = std::move(m_fileAnswers.front());
            m_fileAnswers.pop_front();
            if (!answer.path) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            if (answer.chosen) {
                connect(&dialog, &QDialog::accepted, this, answer.chosen, Qt::SingleShotConnection);
            }
            name->setText(*answer.path);
            QPushButton* confirm = buttons->button(dialog.acceptMode() == QFileDialog::AcceptOpen
                                                       ? QDialogButtonBox::Open
                                                       : QDialogButtonBox::Save);
            if (confirm == nullptr || !confirm->isEnabled()) {
                ++m_nUnanswered;
                dialog.reject();
                return;
            }
            confirm->click();
        }
    }

    struct FileAnswer {
        std::optional<QString> path; // none: Cancel
        std::function<void()> chosen;
    };
    std::deque<QMessageBox::StandardButton> m_boxAnswers;
    std::optional<QMessageBox::StandardButton> m_fallback;
    std::function<void(QMessageBox&)> m_look;
    std::deque<FileAnswer> m_fileAnswers;
    std::vector<Box> m_boxes;
    std::vector<FileDialog> m_fileDialogs;
    int m_nUnanswered = 0;
};
