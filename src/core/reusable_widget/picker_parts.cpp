/*
 * Builds the shared pieces of a picker: an icon button, a header with a close button and a
 * scrolling list. Each builder returns bare pointers for the caller to fill and place, with object
 * names made from the caller's prefix. The list depends on one agreement: pickerList puts a
 * stretch at the end of the rows, callers insert above it, and clearPickerRows leaves the last
 * entry alone.
 */
#include "core/reusable_widget/picker_parts.h"

#include "core/reusable_widget/close_button.h"
#include "core/reusable_widget/plain_label.h"
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

QToolButton* pickerIconButton(const QString& name, const QString& icon, const QString& tooltip,
                              QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // The glyph's name is the button's text, and the icon font set next draws it as a picture.
    button->setText(icon);
    button->setFont(AppFonts::icons(Metrics::IconSize::body));
    button->setToolTip(tooltip);
    // Without this a screen reader would fall back to the button's text, which is the glyph's
    // name.
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    return button;
}

PickerHeader pickerHeader(QWidget* picker, const QString& name, const QString& title, bool withSubtitle) {
    PickerHeader made;
    // The row has no parent yet; the caller has to add it to the picker's layout.
    made.row = new QHBoxLayout;
    made.title = new PlainLabel(name + QStringLiteral("Title"), title,
                                AppFonts::text(Metrics::TextSize::title, QFont::Bold),
                                &AppColorsTheme::textPrimary, picker);
    if (withSubtitle) {
        auto* headings = new QVBoxLayout;
        headings->setSpacing(4);
        headings->addWidget(made.title);
        // Starts empty for the caller to fill in. When no subtitle is asked for, the pointer stays
        // null.
        made.subtitle = new PlainLabel(name + QStringLiteral("Subtitle"), QString(),
                                       AppFonts::text(Metrics::TextSize::small),
                                       &AppColorsTheme::textSecondary, picker);
        headings->addWidget(made.subtitle);
        made.row->addLayout(headings, 1);
    } else {
        made.row->addWidget(made.title, 1);
    }
    made.close = pickerIconButton(name + QStringLiteral("Close"), QStringLiteral("close"),
                                  QStringLiteral("Close"), picker);
    // The route is looked up at the click, so the picker need not be in one while its header is
    // being built; with none found, the click does nothing. Naming the picker as context ends the
    // connection with it, so the captured pointer cannot be used after its death.
    QObject::connect(made.close, &QToolButton::clicked, picker, [picker] {
        if (Route* route = Route::of(picker))
            route->dismiss();
    });
    // Beside a title alone the button stands in the middle; beside two lines, at the top.
    if (withSubtitle)
        made.row->addWidget(made.close, 0, Qt::AlignTop);
    else
        made.row->addWidget(made.close);
    return made;
}

PickerList pickerList(const QString& name, int rowGap, QWidget* parent) {
    PickerList made;
    made.area = new QScrollArea(parent);
    made.area->setObjectName(name + QStringLiteral("List"));
    made.area->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, which suits a list that shows no horizontal
    // scroll bar.
    made.area->setWidgetResizable(true);
    made.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    made.body = new QWidget;
    made.rows = new QVBoxLayout(made.body);
    made.rows->setContentsMargins(0, 0, 0, 0);
    made.rows->setSpacing(rowGap);
    // Takes the spare height, so a few rows stay together at the top instead of spreading out.
    made.rows->addStretch(1);
    // The scroll area takes ownership of the body, which was made without a parent.
    made.area->setWidget(made.body);
    made.area->viewport()->setAutoFillBackground(false);
    return made;
}

void clearPickerRows(QVBoxLayout* rows) {
    // Rows are taken from the front until only the stretch is left: three rows make a count of 4
    // and three passes. A row added below the stretch would break this, as it would be the entry
    // kept.
    while (rows->count() > 1) {
        QLayoutItem* item = rows->takeAt(0);
        // takeAt only detaches the item from the layout; the row widget would otherwise stay on
        // the body.
        delete item->widget();
        delete item;
    }
}
