#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The find dialog: a term and the buttons 次を検索, 前を検索 and 閉じる. It is modeless and
// only asks: whoever shows it does the finding (findRequested) and says what came of it. Enter
// finds the next match; Esc or 閉じる hides it, keeping the term for F3 and Shift+F3.
class CFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindDlg(QWidget* parent = nullptr);

    QString Term() const;
    // Shows the dialog (again) with its term selected, ready to be typed over.
    void Open();

signals:
    void findRequested(const QString& term, bool forward);

private:
    QLineEdit* m_pTerm;
    QPushButton* m_pNext;
    QPushButton* m_pPrevious;
};
