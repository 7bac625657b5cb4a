#pragma once

#include "core/reusable_widget/painted_button.h"

#include <QWidget>

class DrawerChip;
class ModeSwitch;
class OfflineChip;
class ProviderContainer;
class QLabel;
class WindowControl;

// The shell's 66 px bar: the brand and the mode switch on the left; on the right the review bell,
// the update chip, the drawer chip, the offline chip, the spool chip, the account pill and the
// window buttons. The whole bar drags the window where no control takes the press.
class TopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 66;

    TopBar(ProviderContainer& container, WindowControl& window, QWidget* parent = nullptr);

    ModeSwitch* modeSwitch() const { return m_modeSwitch; }
    DrawerChip* drawerChip() const { return m_drawerChip; }
    OfflineChip* offlineChip() const { return m_offlineChip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModeSwitch* m_modeSwitch;
    DrawerChip* m_drawerChip;
    OfflineChip* m_offlineChip;
};

// The logo and the restaurant's name over the version; pressing it opens the about box.
class ShellBrand : public PaintedButton {
    Q_OBJECT

public:
    explicit ShellBrand(ProviderContainer& container, QWidget* parent = nullptr);

    QString nameText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_name;
    QLabel* m_version;
    QWidget* m_logo;
};

// The signed-in cashier's name between a person icon and an expand icon; opens the settings drawer.
class AccountPill : public PaintedButton {
    Q_OBJECT

public:
    explicit AccountPill(ProviderContainer& container, QWidget* parent = nullptr);

    QString nameText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};
