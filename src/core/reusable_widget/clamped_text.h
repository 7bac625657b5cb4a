#pragma once

#include "core/reusable_widget/text_cut.h"
#include "core/theme/theme_color.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

// Plain text wrapped into at most a number of lines, the last one shown ending in an ellipsis when more
// follows. A line break in the text starts a new line (the last line shown takes the rest, breaks
// read as spaces); a word longer than a line breaks anywhere. The colour is a theme role read when it
// paints, so the text fades with the theme.
class ClampedText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)

public:
    // A text asks for at most this width; beyond it wraps or elides.
    static constexpr int kNaturalWidthCap = 380;

    ClampedText(const QFont& font, int maxLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setText(const QString& text, const QFont& font, ThemeColor color);
    void setColor(ThemeColor color);
    ThemeColor color() const { return m_color; }
    // Horizontal alignment of each line, and whether the lines sit at the top or in the middle.
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn in `width`, the ellipsis included.
    QStringList shownLines(int width) const;
    static QStringList lines(const QString& text, const QFont& font, int width, int maxLines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // One line is as high at any width; saying otherwise makes the layouts around it ask their
    // height for a width, past the sizes their widgets hint.
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    ThemeColor m_color = &AppColorsTheme::textPrimary;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // A layout asks for the height at one width many times over: the lines of the last width asked,
    // until the text or the font changes.
    mutable int m_shownWidth = -1;
    mutable QStringList m_shown;
};
