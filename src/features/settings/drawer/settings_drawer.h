#pragma once

#include "features/settings/drawer/pane_parts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QLabel;
class QHBoxLayout;

// The sections of the settings drawer, in the order of its rail.
enum class SettingsSection { printing, account, appearance, about };

QList<SettingsSection> settingsSections();
QString settingsSectionLabel(SettingsSection section);
// The icon font's name of the section's glyph.
QString settingsSectionIcon(SettingsSection section);
// "printing", "account", "appearance", "about": the object names of rows and panes end in it.
QString settingsSectionKey(SettingsSection section);

// One entry of the section rail.
class SettingsNavRow : public settings_pane::ChoiceButton {
    Q_OBJECT

public:
    SettingsNavRow(SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return m_section; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSection m_section;
};

// The bar over the sheet: "Settings" and the restaurant's name at the left, Lock and Exit application
// at the right. It follows the restaurant's name alone.
class SettingsHeader : public QWidget {
    Q_OBJECT

public:
    SettingsHeader(ProviderContainer& container, QWidget* parent = nullptr);

    QLabel* restaurantLine() const { return m_restaurant; }
    settings_pane::TonalButton* lockButton() const { return m_lock; }
    settings_pane::TonalButton* exitButton() const { return m_exit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_restaurant;
    settings_pane::TonalButton* m_lock;
    settings_pane::TonalButton* m_exit;
};

// The sheet: the header, the section rail and the pane of the selected section. It keeps only the
// selection, which starts at the section it was made with and is gone when it closes.
class SettingsDrawer : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kWidthShare = 0.8;
    static constexpr int kRailWidth = 232;
    static constexpr int kSlideMs = 260;

    SettingsDrawer(ProviderContainer& container, SettingsSection section, QWidget* parent = nullptr);

    SettingsSection section() const { return m_section; }
    // Shows the section's pane in place of the one before, which keeps nothing.
    void select(SettingsSection section);
    QWidget* pane() const { return m_pane; }
    SettingsHeader* header() const { return m_header; }
    SettingsNavRow* navRow(SettingsSection section) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void lock();
    QCoro::Task<> quit();
    QWidget* makePane(SettingsSection section);

    ProviderContainer& m_container;
    SettingsSection m_section;
    SettingsHeader* m_header;
    QList<SettingsNavRow*> m_rows;
    QHBoxLayout* m_body;
    QWidget* m_pane = nullptr;
};

// Opens the settings drawer on its Account section, over the whole window of the context, and
// completes when it closes. The account pill of the top bar is the way in.
QCoro::Task<> showSettingsDrawer(QWidget* context, ProviderContainer& container);
