/*
 * Builds three plain full-area pages: a message, a spinner, and a failure with a retry button.
 * Each function creates a page under the given parent, sets the object names it is handed and
 * returns the page without connecting anything. The children belong to the page and go when it
 * goes.
 */
#include "features/tables/floor_pages.h"

#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme.h"
#include "core/theme/metrics.h"

#include <QPushButton>
#include <QVBoxLayout>

QWidget* messagePage(const QString& name, const QString& textName, const QString& text, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new PlainLabel(textName, text, AppFonts::text(Metrics::TextSize::label),
                                 &AppColorsTheme::textSecondary, page);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return page;
}

QWidget* loadingPage(const QString& name, int spinnerSize, int spinnerStroke, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new Spinner(spinnerSize, spinnerStroke, Spinner::Tone::accent, page), 0,
                      Qt::AlignCenter);
    return page;
}

// The button is written through retry without a null check, so the caller must pass a valid
// pointer. It stays usable only as long as the page lives.
QWidget* failedPage(const QString& name, const QString& textName, const QString& text, int textSize,
                    const QString& retryName, QWidget* parent, QPushButton** retry) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    // Equal stretches above and below hold the text and the button together as one group in the
    // middle.
    layout->addStretch(1);
    auto* label = new PlainLabel(textName, text, AppFonts::text(textSize, QFont::DemiBold), page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignCenter);
    auto* button = new QPushButton(QStringLiteral("Try again"), page);
    button->setObjectName(retryName);
    button->setCursor(Qt::PointingHandCursor);
    setButtonVariant(button, ButtonVariant::filled);
    layout->addSpacing(10);
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addStretch(1);
    *retry = button;
    return page;
}
