#include "app/boot_window.h"

#include "core/support/build_info.h"
#include "core/theme/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

BootWindow::BootWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bootWindow"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);

    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(QStringLiteral(":/assets/icon/app_logo_transparent.png"))
                        .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setFixedSize(64, 64);
    layout->addWidget(logo);

    auto* title = new QLabel(QStringLiteral("Kelvane POS"), this);
    title->setFont(AppFonts::text(22, QFont::Bold));
    layout->addWidget(title);
    layout->addStretch(1);

    auto* row = new QHBoxLayout;
    m_label = new QLabel(QStringLiteral("Starting up"), this);
    m_label->setObjectName(QStringLiteral("bootLabel"));
    m_label->setFont(AppFonts::text(13));
    m_label->setTextFormat(Qt::PlainText);
    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(kAppVersion), this);
    version->setFont(AppFonts::text(13));
    row->addWidget(m_label, 1);
    row->addWidget(version);
    layout->addLayout(row);
}

void BootWindow::setLabel(const QString& label) { m_label->setText(label); }
