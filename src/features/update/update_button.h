#pragma once

#include "core/reusable_widget/painted_button.h"

#include <QString>

class QVariantAnimation;

// The update panel's big button: an icon before a centred label on the primary colour, or the
// lighter tonal face; a small turning ring stands in for the label while work runs. The label stays
// the button's text, so it is still found and read by it.
class UpdateButton : public PaintedButton {
    Q_OBJECT

public:
    explicit UpdateButton(QWidget* parent = nullptr);

    void setLook(const QString& icon, const QString& label, bool tonal, bool spinner);
    QString iconName() const { return m_icon; }
    bool isTonal() const { return m_tonal; }
    bool showsSpinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    bool m_tonal = false;
    bool m_spinner = false;
    QVariantAnimation* m_turn;
};

// A small flat text button in the primary colour, optionally with a glyph in front: the status line's
// action and the about box's links.
class UpdateLink : public PaintedButton {
    Q_OBJECT

public:
    UpdateLink(const QString& label, const QString& icon = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
};
