#pragma once

#include "core/theme/app_theme.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// Minus, the value and plus in a row with no gap. A press reports the value it asks for (one less or
// one more); the owner keeps what it takes and shows it with setValue. At the minimum minus is off,
// unless the owner removes the item there: then it stays on and shows that glyph (the bill's bin).
class Stepper : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QSize key;                // each of minus and plus
        ButtonVariant keyVariant; // the keys are the theme's push buttons
        QFont glyphFont;          // the Material Icons glyphs "remove" and "add"
        int valueWidth;
        QFont valueFont;
    };
    struct Names {
        QString minus;
        QString value;
        QString plus;
    };

    Stepper(const Look& look, const Names& names, std::function<void(int wanted)> onChange,
            QWidget* parent = nullptr);

    void setValue(int value);
    int value() const { return m_value; }
    void setMinimum(int minimum);
    // "" (the default) turns minus off at the minimum.
    void setGlyphAtMinimum(const QString& glyph);

    QPushButton* minusKey() const { return m_minus; }
    QPushButton* plusKey() const { return m_plus; }
    QLabel* valueLabel() const { return m_label; }

private:
    void refresh();

    std::function<void(int)> m_onChange;
    QPushButton* m_minus;
    QLabel* m_label;
    QPushButton* m_plus;
    int m_value = 1;
    int m_minimum = 1;
    QString m_glyphAtMinimum;
};
