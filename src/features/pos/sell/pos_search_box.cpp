#include "features/pos/sell/pos_search_box.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "features/pos/sell/search_controller.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
constexpr int kIconLeft = 12;
constexpr int kSearchIconSize = 20;
} // namespace

PosSearchBox::PosSearchBox(ProviderContainer& container, PosMode mode, const QString& hint,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_container(&container), m_mode(mode), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("posSearchBox"));
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kIconLeft + kSearchIconSize + 8, 0, 6, 0); // the search icon is painted there
    row->setSpacing(0);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(hint);
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(true); // shows only while there is text; clearing reports ""
    m_field->setFont(AppFonts::text(Metrics::TextSize::body));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_field, 1);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_onChanged)
            m_onChanged(text);
    });

    // A press elsewhere takes the focus away through the app's own tap-away watcher.
    m_field->installEventFilter(this);
}

PosSearchBox::~PosSearchBox() {
    if (!m_published)
        return;
    // Only what this box put there goes; a box that took over keeps its own.
    const auto controller = searchControllerProvider(m_mode);
    const auto focus = searchFieldFocusProvider(m_mode);
    try {
        if (m_container->read(controller).data() == m_field)
            m_container->set(controller, QPointer<QLineEdit>());
    } catch (...) {
    }
    try {
        if (m_container->read(focus).data() == m_field)
            m_container->set(focus, QPointer<QWidget>());
    } catch (...) {
    }
}

void PosSearchBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_published || m_publishQueued)
        return;
    m_publishQueued = true;
    // After the first frame, and only if the box is still on screen then.
    QTimer::singleShot(0, this, [this] {
        m_publishQueued = false;
        if (isVisible())
            publish();
    });
}

void PosSearchBox::publish() {
    m_published = true;
    m_container->set(searchControllerProvider(m_mode), QPointer<QLineEdit>(m_field));
    m_container->set(searchFieldFocusProvider(m_mode), QPointer<QWidget>(m_field));
}

bool PosSearchBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the border follows the focus
    return QWidget::eventFilter(watched, event);
}

void PosSearchBox::paintEvent(QPaintEvent*) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                         Metrics::Radius::control);
    p.fillPath(shape, colors.inputFill);
    p.setPen(QPen(m_field->hasFocus() ? colors.inputBorderFocused : colors.inputBorder, 1));
    p.drawPath(shape);
    const QFont iconFont = AppFonts::icons(kSearchIconSize);
    p.setFont(iconFont);
    p.setPen(colors.textSecondary);
    if (m_icon.text().isEmpty()) {
        m_icon.setText(QStringLiteral("search"));
        m_icon.setTextFormat(Qt::PlainText);
        m_icon.prepare(QTransform(), iconFont);
    }
    const QSizeF icon = m_icon.size();
    p.drawStaticText(
        QPointF(kIconLeft + (kSearchIconSize - icon.width()) / 2, (height() - icon.height()) / 2), m_icon);
}

const ProviderFamily<StateProvider<QPointer<QWidget>>, PosMode> searchFieldFocusProvider =
    StateProvider<QPointer<QWidget>>::family<PosMode>([](Ref&, const PosMode&) {
        return QPointer<QWidget>();
    }).named("searchFieldFocusProvider");
