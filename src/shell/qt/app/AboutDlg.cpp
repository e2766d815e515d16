/*
 * Builds the About box on a grid: the icon spans column 0 of rows 0 and 1, the version and notice
 * lines sit in column 1, and the OK button below them closes the dialog through OnOK.
 */
#include "shell/qt/app/AboutDlg.h"

#include "core/res/Strings.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(parent) {
    setWindowTitle(QString::fromUtf8(res::LoadString(res::IDS_ABOUT_TITLE)));
    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(14);

    auto* icon = new QLabel(this);
    // The 128-pixel image resource is scaled down to 32 by 32 pixels.
    icon->setPixmap(QIcon(QStringLiteral(":/res/klt128.png")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, 0, 2, 1);

    auto* version = new QLabel(QString::fromUtf8(res::LoadString(res::IDS_ABOUT_VERSION)), this);
    // Plain text, so any markup characters in the string resource are shown as written.
    version->setTextFormat(Qt::PlainText);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version, 0, 1);
    auto* notice = new QLabel(QString::fromUtf8(res::LoadString(res::IDS_ABOUT_NOTICE)), this);
    notice->setTextFormat(Qt::PlainText);
    notice->setObjectName(QStringLiteral("notice"));
    layout->addWidget(notice, 1, 1);

    auto* ok = new QPushButton(QString::fromUtf8(res::LoadString(res::IDS_OK)), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    layout->addWidget(ok, 2, 1, Qt::AlignRight);
    // SetFixedSize gives the dialog its layout's size hint and stops the user resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
