#pragma once

#include "core/reusable_widget/painted_button.h"

#include <QString>

class ProviderContainer;

// The top bar's update pill: takes no room until a newer release is in play, then shows how far it
// got in a few words; a tap opens the update panel. Watching the update service is what starts it,
// so the first check runs as soon as the shell shows.
class UpdateChip : public PaintedButton {
    Q_OBJECT

public:
    explicit UpdateChip(ProviderContainer& container, QWidget* parent = nullptr);

    QString label() const { return text(); }
    QString iconName() const { return m_icon; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
};
