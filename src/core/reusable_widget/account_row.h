#pragma once

#include "core/reusable_widget/initials_square.h"
#include "core/reusable_widget/painted_button.h"
#include "core/theme/metrics.h"
#include "core/theme/theme_color.h"

#include <QString>

class ClampedText;
class PlainLabel;
class QHBoxLayout;
class QVBoxLayout;

// A person as a tappable card: a square with their initials (or a person glyph), a name line, an
// optional second line, an optional trailing word and an optional chevron. The cashier lists, the
// sign-in's chosen account and the customer list all use it. Its parts are named after the row:
// <name>Initials, <name>Title, <name>Subtitle, <name>Trailing, <name>Chevron.
class AccountRow : public PaintedButton {
    Q_OBJECT

public:
    struct Look {
        int square = 36;
        InitialsSquare::Tone tone = InitialsSquare::Tone::accent;
        qreal radius = Metrics::Radius::card;
        bool chevron = true;
        // A firmer card: 1.5 px border when chosen or focused, drawn 1 px in (the sign-in's row).
        bool firm = false;
        Qt::Alignment textAlign = Qt::AlignTop; // of the text lines in the row's height
    };

    AccountRow(const QString& name, const Look& look, QWidget* parent = nullptr);

    void setInitials(const QString& initials);
    void setTitle(const QString& title);
    // Empty removes the line.
    void setSubtitle(const QString& subtitle);
    // Empty removes the word.
    void setTrailing(const QString& text, ThemeColor role, const QFont& font);
    // A chosen row draws a firmer border.
    void setChosen(bool chosen);

    InitialsSquare* square() const { return m_square; }
    ClampedText* title() const { return m_title; }
    ClampedText* subtitle() const { return m_subtitle; }
    PlainLabel* trailing() const { return m_trailing; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyEnabled();

    Look m_look;
    InitialsSquare* m_square;
    ClampedText* m_title;
    ClampedText* m_subtitle = nullptr;
    PlainLabel* m_trailing = nullptr;
    ThemeColor m_trailingRole{&AppColorsTheme::textSecondary};
    QVBoxLayout* m_texts;
    QHBoxLayout* m_row;
    bool m_chosen = false;
};
