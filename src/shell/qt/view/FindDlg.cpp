/*
 * Builds the modeless find dialog: a labelled line edit beside a column of Next, Previous and
 * Close buttons. Next and Previous only emit findRequested with the current term and a direction,
 * true for next. Close rejects, which hides the dialog but keeps the term, so Term() still returns
 * it afterwards.
 */
#include "shell/qt/view/FindDlg.h"

#include "core/res/Strings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Text(unsigned stringId) {
    return QString::fromUtf8(res::LoadString(stringId));
}

} // namespace

CFindDlg::CFindDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("findDialog"));
    setWindowTitle(Text(res::IDS_FIND_TITLE));
    setModal(false);

    auto* label = new QLabel(Text(res::IDS_FIND_LABEL), this);
    m_pTerm = new QLineEdit(this);
    m_pTerm->setObjectName(QStringLiteral("findText"));
    label->setBuddy(m_pTerm);

    m_pNext = new QPushButton(Text(res::IDS_FIND_NEXT), this);
    m_pNext->setObjectName(QStringLiteral("findNext"));
    m_pNext->setDefault(true);
    m_pPrevious = new QPushButton(Text(res::IDS_FIND_PREVIOUS), this);
    m_pPrevious->setObjectName(QStringLiteral("findPrevious"));
    auto* close = new QPushButton(Text(res::IDS_FIND_CLOSE), this);
    close->setObjectName(QStringLiteral("findClose"));
    // Close never becomes the default when it has focus, so Enter keeps finding the next match.
    close->setAutoDefault(false);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pNext);
    buttons->addWidget(m_pPrevious);
    buttons->addWidget(close);
    buttons->addStretch();
    auto* field = new QVBoxLayout;
    field->addWidget(label);
    field->addWidget(m_pTerm);
    field->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(field, 1);
    layout->addLayout(buttons);

    // Next and Previous are enabled only while the term is non-empty; this runs once now for the
    // empty start, then on every edit.
    const auto enable = [this] {
        const bool any = !m_pTerm->text().isEmpty();
        m_pNext->setEnabled(any);
        m_pPrevious->setEnabled(any);
    };
    enable();
    connect(m_pTerm, &QLineEdit::textChanged, this, enable);
    connect(m_pNext, &QPushButton::clicked, this, [this] { emit findRequested(Term(), true); });
    connect(m_pPrevious, &QPushButton::clicked, this,
            [this] { emit findRequested(Term(), false); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString CFindDlg::Term() const {
    return m_pTerm->text();
}

// raise and activateWindow bring an already shown dialog to the front; selecting the term lets
// typing replace it.
void CFindDlg::Open() {
    show();
    raise();
    activateWindow();
    m_pTerm->setFocus();
    m_pTerm->selectAll();
}
