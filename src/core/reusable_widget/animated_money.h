#pragma once

#include "core/theme/theme_color.h"

#include <QWidget>

#include <chrono>
#include <vector>

class QVariantAnimation;

// A money figure, printed as formatMoney prints it, whose digits roll to each new value (ease-out cubic
// over the given duration). Each digit has a column of its own, as wide as the widest digit, so the
// figure does not wobble while it rolls; a digit that comes or goes fades and slides its column.
// The first value shows at once. Style it with setFont and setColor; it sizes itself to the figure.
class AnimatedMoney : public QWidget {
    Q_OBJECT

public:
    AnimatedMoney(double value, const QString& currency, std::chrono::milliseconds duration,
                  QWidget* parent = nullptr);

    void setValue(double value); // rolls from the figure as it stands
    double value() const { return m_value; }
    void setCurrency(const QString& currency);
    QString currency() const { return m_currency; }
    void setColor(ThemeColor color);
    void setDuration(std::chrono::milliseconds duration);
    void setAlignment(Qt::Alignment alignment);

    QString text() const;      // the figure it rolls to: formatMoney(value(), currency())
    QString shownText() const; // the figure as it reads right now
    bool isRolling() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Column {
        int place = 0;      // 0 the units, 1 the tens, ..., -1 and -2 the cents
        double from = 0;    // digit at the start of the roll
        double travel = 0;  // digits to roll through, negative when rolling down
        bool before = true; // present in the old figure
        bool after = true;  // present in the new figure
    };

    void rebuildColumns(double fromValue);
    void settle();
    double progress() const;
    double columnPosition(const Column& column) const;
    double columnOpacity(const Column& column) const;
    bool negativeShown() const;
    qreal widthAt(double t) const;

    double m_value;
    double m_previous;
    QString m_currency;
    ThemeColor m_color = &AppColorsTheme::textPrimary;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::vector<Column> m_columns; // highest place first
    bool m_previousNegative = false;
    bool m_negative = false;
    QString m_plain; // a figure that has no digits to roll (not a number): shown as it is
    QVariantAnimation* m_roll;
};
