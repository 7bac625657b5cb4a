#pragma once

#include <QString>
#include <QWidget>

// The rounded square in front of a person: their initials, or a person glyph when there are none.
class InitialsSquare : public QWidget {
    Q_OBJECT

public:
    enum class Tone {
        accent,  // tinted in the primary colour: a cashier
        neutral, // the hover fill with a secondary glyph: a customer
    };

    InitialsSquare(int size, QWidget* parent = nullptr, Tone tone = Tone::accent);

    // Empty shows the person glyph.
    void setInitials(const QString& initials);
    const QString& initials() const { return m_initials; }
    bool showsPersonIcon() const { return m_initials.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
    Tone m_tone;
};
