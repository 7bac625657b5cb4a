#pragma once

#include "core/reusable_widget/painted_button.h"
#include "core/theme/theme_color.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The parts every pane of the settings drawer is built from.
namespace settings_pane {

// A vertically scrolling list of blocks with a generous margin all round; add blocks to body().
class Pane : public QScrollArea {
    Q_OBJECT

public:
    explicit Pane(const QString& objectName, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return m_body; }
    // Closes the list; blocks added later go under the stretch.
    void finish();

private:
    QVBoxLayout* m_body;
};

// A bold title and, when given, a smaller line in the tertiary text colour under it.
QWidget* paneTitle(const QString& title, const QString& subtitle = QString(), QWidget* parent = nullptr);

// A full-width block on the surface colour with a light border and rounded corners.
class Card : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 18;

    explicit Card(QWidget* child, int padding = kPadding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tinted block for empty and failed states: a bold title, the body under it and, only with a label,
// a tonal button that runs the action.
class Note : public QWidget {
    Q_OBJECT

public:
    Note(const QString& title, const QString& body, const QString& actionLabel = QString(),
         std::function<void()> action = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One of a row of choices, drawn by the subclass as chosen or not; it stretches along its row.
class ChoiceButton : public PaintedButton {
    Q_OBJECT

public:
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    ChoiceButton(const QString& objectName, const QString& accessibleName, QWidget* parent);
    // Repaints; a choice whose size follows the choice lays itself out again too.
    virtual void selectionChanged();

private:
    bool m_selected = false;
};

// A rounded button with an icon before its label: tonal (a tinted face) or filled in a colour.
class TonalButton : public PaintedButton {
    Q_OBJECT

public:
    TonalButton(const QString& icon, const QString& label, QWidget* parent = nullptr);
    // Named, with what a tap does.
    TonalButton(const QString& objectName, const QString& icon, const QString& label,
                std::function<void()> onTap, QWidget* parent = nullptr);
    // A filled face in `fill` with the icon and label in `ink`.
    void setFilled(ThemeColor fill, ThemeColor ink);
    // No face, a thin border and the label in the primary text colour.
    void setOutlined();
    bool isOutlined() const { return m_outlined; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_filled = false;
    bool m_outlined = false;
    ThemeColor m_fill = &AppColorsTheme::primary;
    ThemeColor m_ink = &AppColorsTheme::onPrimary;
};

} // namespace settings_pane
