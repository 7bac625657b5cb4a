/*
 * A search box built from a frameless line edit inside a painted, rounded frame, with a clear
 * button beside it. Typing and the clear button report to m_onChanged through runInPart, while
 * text set by the caller only updates the button. The widget also filters the events of the whole
 * application from construction to destruction, so that a press outside it ends the typing.
 */
#include "features/tables/table_search.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/guarded_part.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

// ------------------------------------------------------------------------------------ TableSearchField

TableSearchField::TableSearchField(std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this)) {
    setObjectName(QStringLiteral("tableSearchField"));
    setFixedHeight(42);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);

    auto* icon = new QLabel(QStringLiteral("search"), this);
    icon->setFont(AppFonts::icons(Metrics::IconSize::body));
    icon->setObjectName(QStringLiteral("tableSearchIcon"));
    row->addWidget(icon);

    m_edit->setObjectName(QStringLiteral("tableSearchEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Search table, order or dish"));
    m_edit->setFrame(false);
    m_edit->setFont(AppFonts::text(Metrics::TextSize::body));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_edit, 1);

    m_clear->setObjectName(QStringLiteral("tableSearchClear"));
    m_clear->setText(QStringLiteral("close"));
    m_clear->setFont(AppFonts::icons(Metrics::IconSize::medium));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setVisible(false);
    row->addWidget(m_clear);

    // textEdited is sent for the user's edits but not for setText, so a caller that writes the
    // text does not hear its own change back.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        if (m_onChanged)
            runInPart(this, "search", [&] { m_onChanged(text); });
    });
    // textChanged also covers text set by code, which keeps the clear button right in that case.
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    // clear() does not send textEdited, so the empty text is reported by hand.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        if (m_onChanged)
            runInPart(this, "search", [this] { m_onChanged(QString()); });
    });
    // Installed on the application because a press elsewhere goes to other widgets and would not
    // reach this one.
    qApp->installEventFilter(this);
}

TableSearchField::~TableSearchField() {
    qApp->removeEventFilter(this);
}

QSize TableSearchField::sizeHint() const {
    return QSize(320, 42);
}

bool TableSearchField::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere else takes the typing focus away, so hardware keys reach the screen again.
    if (event->type() == QEvent::MouseButtonPress && m_edit->hasFocus()) {
        // Presses are also delivered to objects that are not widgets, such as the window handle;
        // the cast gives null for those and they are passed over.
        auto* widget = qobject_cast<QWidget*>(watched);
        // isAncestorOf is false for the widget itself, so this is tested separately. The press is
        // not consumed and still does its work where it landed.
        if (widget && widget != this && !isAncestorOf(widget))
            m_edit->clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void TableSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    painter.setPen(QPen(colors.inputBorder, 1));
    painter.setBrush(colors.inputFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                            Metrics::Radius::control);
}
