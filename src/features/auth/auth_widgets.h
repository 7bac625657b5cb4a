#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// Text cut to a number of lines with an ellipsis at the end of the last; always plain text.
class ElidedText : public QWidget {
    Q_OBJECT

public:
    ElidedText(const QFont& font, int maxLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines that fit in `width`, the last one elided when the text goes on.
    QStringList lines(int width) const;

    QString m_text;
    QColor m_color;
    int m_maxLines;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
};

// The rounded square in front of an account: its initials, or a person glyph when there is none.
class InitialsSquare : public QWidget {
    Q_OBJECT

public:
    InitialsSquare(int size, QWidget* parent = nullptr);

    // Empty shows the person glyph.
    void setInitials(const QString& initials);
    const QString& initials() const { return m_initials; }
    bool showsPersonIcon() const { return m_initials.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
};
