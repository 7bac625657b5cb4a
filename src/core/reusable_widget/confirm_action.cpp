/*
 * A question card and the yes-or-no dialog built on it. QuestionCard stacks a title and a message,
 * both Paragraph widgets, over a row that addButton fills; it connects no clicks itself.
 * confirmAction puts two buttons on a card, pushes it as a centred route and waits: each button
 * finishes the route with its bool, which becomes the coroutine's result. Paragraph does its own
 * line layout, and uses the same routine for measuring and painting.
 */
#include "core/reusable_widget/confirm_action.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/window/route_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kButtonHeight = 50;

// Plain text wrapped within a width, with its own line height; the message of a dialog.
class Paragraph : public QWidget {
public:
    Paragraph(QString text, QFont font, qreal lineHeight, int maxWidth, bool secondary, QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_font(std::move(font)), m_lineHeight(lineHeight),
          m_maxWidth(maxWidth), m_secondary(secondary) {
        setAccessibleName(m_text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMaximumWidth(maxWidth);
    }

    const QString& text() const { return m_text; }

    QSize sizeHint() const override {
        // Laid out at a huge width the text does not wrap, which gives its natural width. Rounding
        // up matters: a width cut by a fraction of a pixel could push the last word onto a new
        // line.
        const int width =
            std::min(m_maxWidth, int(std::ceil(layOut(std::numeric_limits<int>::max() / 4).width)));
        return QSize(width, heightForWidth(width));
    }
    // The height is the one at the full maximum width, where the text needs the fewest lines;
    // heightForWidth gives the greater height once the layout settles on a narrower width.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(m_maxWidth)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(layOut(width).height)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        painter.setPen(m_secondary ? colors.textSecondary : colors.textPrimary);
        // Laid out anew for the current width at each paint, so there is no stored result to drop
        // after a resize. The lines are drawn in the pen set above.
        Lines lines = layOut(width());
        lines.layout->draw(&painter, QPointF(0, 0));
    }

private:
    // QTextLayout cannot be copied, so it is held by pointer to let layOut return the lines by
    // value together with their size.
    struct Lines {
        std::unique_ptr<QTextLayout> layout;
        qreal width = 0;
        qreal height = 0;
    };

    Lines layOut(int width) const {
        Lines lines;
        lines.layout = std::make_unique<QTextLayout>(m_text, m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        lines.layout->setTextOption(option);
        const QFontMetricsF metrics(m_font);
        // pixelSize() is -1 for a font set in points; the points are then converted at 96 dots per
        // inch, so 12 pt counts as 16 px.
        const qreal px = m_font.pixelSize() > 0 ? m_font.pixelSize() : m_font.pointSizeF() * 96.0 / 72.0;
        // Never less than the font's own height, so lines cannot overlap. A 16 px font at line
        // height 1.5 gives a step of 24.
        const qreal step = std::max(metrics.height(), m_lineHeight * px);
        // Half of the extra space goes above each line: with a step of 24 and a font height of 20,
        // the text starts 2 down.
        const qreal lead = (step - metrics.height()) / 2;
        int count = 0;
        lines.layout->beginLayout();
        for (QTextLine line = lines.layout->createLine(); line.isValid(); line = lines.layout->createLine()) {
            // At least 1, so that a widget not yet given a width still gets a usable line width.
            line.setLineWidth(std::max(1, width));
            // QTextLayout does not stack lines by itself; without a position of their own they
            // would all be drawn at the top.
            line.setPosition(QPointF(0, count * step + lead));
            lines.width = std::max(lines.width, line.naturalTextWidth());
            ++count;
        }
        lines.layout->endLayout();
        // Empty text still takes the height of one line.
        lines.height = std::max(1, count) * step;
        return lines;
    }

    QString m_text;
    QFont m_font;
    qreal m_lineHeight;
    int m_maxWidth;
    bool m_secondary;
};

} // namespace

// ---------------------------------------------------------------------------------------- QuestionCard

QuestionCard::QuestionCard(const QString& title, const QString& message, int messageMaxWidth, QWidget* parent)
    : QWidget(parent), m_buttons(new QHBoxLayout) {
    setObjectName(QStringLiteral("questionCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(24, 24, 24, 16);
    text->setSpacing(12);
    // Title and message share one maximum width, so both wrap at the same limit.
    auto* titleText = new Paragraph(title, AppFonts::text(Metrics::TextSize::heading, QFont::Bold), 1.25,
                                    messageMaxWidth, false, this);
    titleText->setObjectName(QStringLiteral("dialogTitle"));
    text->addWidget(titleText);
    auto* messageText =
        new Paragraph(message, Metrics::font(Metrics::Text::message), 1.5, messageMaxWidth, true, this);
    messageText->setObjectName(QStringLiteral("dialogMessage"));
    text->addWidget(messageText);
    column->addLayout(text);

    m_buttons->setContentsMargins(20, 4, 20, 18);
    m_buttons->setSpacing(10);
    // The row was created without a parent; adding it here hands it to the card's layout, which
    // then owns it.
    column->addLayout(m_buttons);
}

// Buttons stand from left to right in the order of the calls. The caller connects the returned
// button; the card keeps it as a child.
DialogButton* QuestionCard::addButton(const QString& label, const QString& objectName,
                                      DialogButtonStyle style) {
    auto* button = new DialogButton(label, {}, style, std::nullopt, this);
    button->setObjectName(objectName);
    button->setButtonHeight(kButtonHeight);
    m_buttons->addWidget(button);
    return button;
}

void QuestionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColorsContext::colors(this).surface);
    painter.drawRoundedRect(QRectF(rect()), Metrics::Radius::dialog, Metrics::Radius::dialog);
}

// --------------------------------------------------------------------------------------- confirmAction

QCoro::Task<bool> confirmAction(QWidget* context, QString title, QString message, QString confirmLabel,
                                QString cancelLabel, DialogButtonStyle confirmStyle) {
    // The host around the context is preferred over the global one. With no host the question
    // cannot be shown and the answer is false, so the action is not confirmed.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return false;

    auto* card = new QuestionCard(title, message, 420);
    DialogButton* cancel =
        card->addButton(cancelLabel, QStringLiteral("confirmCancelButton"), DialogButtonStyle::outlined);
    DialogButton* confirm = card->addButton(confirmLabel, QStringLiteral("confirmButton"), confirmStyle);
    // Two buttons of one width, however long either label is.
    const int buttonWidth = std::max(cancel->sizeHint().width(), confirm->sizeHint().width());
    for (DialogButton* button : {cancel, confirm}) {
        // Expanding with equal stretch shares spare width evenly. Labels wanting 110 and 160 both
        // get a minimum of 160, and if 380 is left for the two, each becomes 190 wide.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumWidth(buttonWidth);
        card->buttonRow()->setStretchFactor(button, 1);
    }
    // Finishing the route with a bool resumes the push<bool> awaited below, so the type has to be
    // the same there and in both handlers.
    QObject::connect(cancel, &QAbstractButton::clicked, card,
                     [card] { Route::of(card)->finish<bool>(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, card,
                     [card] { Route::of(card)->finish<bool>(true); });

    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("confirmAction");
    // The coroutine is suspended here until the route ends. Afterwards only `answer` is read, so
    // neither the context nor the card has to be alive by then.
    const std::optional<bool> answer = co_await host->push<bool>(std::move(spec), card);
    // A route dismissed without a button gives no answer and counts as a refusal; unlike with
    // confirmQuit, the caller cannot tell the two apart.
    co_return answer.value_or(false);
}
