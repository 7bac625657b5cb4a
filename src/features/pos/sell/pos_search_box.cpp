#include "features/pos/sell/pos_search_box.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"
#include "features/pos/sell/search_controller.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kIconLeft = 12;
constexpr int kSearchIconSize = 20;
constexpr int kHintMargin = 2; // QLineEdit's own room either side of its text

// The field paints its hint from one kept shaping: QLineEdit lays the hint out again at every paint,
// and an empty field with the focus repaints at every blink of its cursor.
class SearchBoxField : public QLineEdit {
public:
    explicit SearchBoxField(QWidget* parent) : QLineEdit(parent) {}

    QIcon clearIcon() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()->standardIcon(QStyle::SP_LineEditClearButton, &option, this);
    }

    // What QLineEdit's own clear button does.
    void clearAsTyped() {
        if (text().isEmpty())
            return;
        clear();
        emit textEdited(QString());
    }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override {
        m_composing = !event->preeditString().isEmpty();
        QLineEdit::inputMethodEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        const QString hint = placeholderText();
        if (hint.isEmpty() || !text().isEmpty() || m_composing) {
            QLineEdit::paintEvent(event);
            return;
        }
        // The hint under the cursor, then the rest as QLineEdit paints it (its panel is transparent);
        // taking the hint away and back asks for no paint meanwhile.
        paintHint(hint);
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setPlaceholderText(QString());
        QLineEdit::paintEvent(event);
        setPlaceholderText(hint);
        setAttribute(Qt::WA_UpdatesDisabled, false);
    }

private:
    // Where and how QLineEdit puts its hint: the contents less the text margins (no side button shows
    // while the field is empty), centred on the taller of the hint and the font's line, cut at the end.
    void paintHint(const QString& hint) {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        const QRect r =
            style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
        const QFont shownFont = font();
        const QFontMetrics metrics(shownFont);
        const int left = r.x() + kHintMargin;
        const int width = r.x() + r.width() - kHintMargin - left;
        if (hint != m_hint || width != m_hintWidth || !(shownFont == m_hintFont)) {
            m_hint = hint;
            m_hintWidth = width;
            m_hintFont = shownFont;
            m_hintHeight = std::max(metrics.boundingRect(hint).height(), metrics.height());
            m_shapedHint.setText(metrics.elidedText(hint, Qt::ElideRight, width));
            m_shapedHint.setTextFormat(Qt::PlainText);
            m_shapedHint.setPerformanceHint(QStaticText::AggressiveCaching);
            m_shapedHint.prepare(QTransform(), shownFont);
        }
        const QRect line(left, r.y() + (r.height() - m_hintHeight + 1) / 2, width, m_hintHeight);
        const Qt::Alignment align = QStyle::visualAlignment(
            hint.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, QFlag(alignment()));
        const QSizeF size = m_shapedHint.size();
        qreal x = line.x();
        if (align & Qt::AlignRight)
            x = line.x() + line.width() - size.width();
        else if (align & Qt::AlignHCenter)
            x = line.x() + (line.width() - size.width()) / 2;
        QPainter p(this);
        p.setClipRect(r);
        p.setFont(shownFont);
        // The theme's own hint at paint time: the field's sheet of its own keeps the palette it had
        // when it was polished, the last look's.
        p.setPen(fieldHint(AppColorsContext::colors(this)));
        p.drawStaticText(QPointF(x, line.y() + (line.height() - size.height()) / 2), m_shapedHint);
    }

    bool m_composing = false;
    QString m_hint;
    int m_hintWidth = -1;
    int m_hintHeight = 0;
    QFont m_hintFont;
    QStaticText m_shapedHint;
};

} // namespace

void PosSearchBox::warmUp() {
    // The style finds the clear button's icon through the icon theme, whose index it reads once.
    QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton);
}

PosSearchBox::PosSearchBox(ProviderContainer& container, PosMode mode, const QString& hint,
                           std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_container(&container), m_mode(mode), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("posSearchBox"));
    // It paints every pixel, its corners in the screen's background, so a keystroke repaints the box
    // and not everything under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(42);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kIconLeft + kSearchIconSize + 8, 0, 6, 0); // the search icon is painted there
    row->setSpacing(0);

    auto* field = new SearchBoxField(this);
    m_field = field;
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(hint);
    m_field->setFrame(false);
    m_field->setFont(AppFonts::text(Metrics::TextSize::body));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The clear button shows only while there is text, at once: Qt's own fades in and out over ten
    // frames, each repainting the box. Clearing reports "".
    auto* clear = new QAction(field->clearIcon(), QString(), m_field);
    m_field->addAction(clear, QLineEdit::TrailingPosition);
    clear->setVisible(false); // after adding: the field shows the new button whatever the action says
    connect(clear, &QAction::triggered, field, [field] { field->clearAsTyped(); });
    row->addWidget(m_field, 1);
    connect(m_field, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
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
    const QColor border = m_field->hasFocus() ? colors.inputBorderFocused : colors.inputBorder;
    const std::array<QRgb, 4> faceColors{colors.background.rgba(), colors.inputFill.rgba(), border.rgba(),
                                         colors.textSecondary.rgba()};
    const qreal ratio = devicePixelRatioF();
    if (m_face.isNull() || m_face.deviceIndependentSize() != QSizeF(size()) ||
        m_face.devicePixelRatio() != ratio || m_faceColors != faceColors) {
        m_face = QPixmap((QSizeF(size()) * ratio).toSize());
        m_face.setDevicePixelRatio(ratio);
        m_faceColors = faceColors;
        QPainter onto(&m_face);
        drawFace(onto, border);
    }
    QPainter(this).drawPixmap(0, 0, m_face);
}

// Every pixel, the corners in the screen's background.
void PosSearchBox::drawFace(QPainter& p, const QColor& border) {
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    p.fillRect(rect(), colors.background);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Metrics::Radius::control,
                         Metrics::Radius::control);
    p.fillPath(shape, colors.inputFill);
    p.setPen(QPen(border, 1));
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
