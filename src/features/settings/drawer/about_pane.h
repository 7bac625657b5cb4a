#pragma once

#include "features/settings/drawer/pane_parts.h"
#include "features/settings/model/server_ping.h"

#include <optional>

class ProviderContainer;
class QLabel;

// The connection's rating: "Checking..." before the first measurement, then an icon and a word.
class PingValue : public QWidget {
    Q_OBJECT

public:
    explicit PingValue(QWidget* parent = nullptr);

    void setPing(const std::optional<ServerPing>& ping);
    QString word() const;
    QString icon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ServerPing> m_ping;
    QString m_icon;
};

// This machine's facts: the version, the state of updates, the outlet, the server's latency and the currency.
// The latency is measured only while the pane is on screen.
class AboutPane : public settings_pane::Pane {
    Q_OBJECT

public:
    explicit AboutPane(ProviderContainer& container, QWidget* parent = nullptr);

    // The value shown for a fact's label ("Version", "Outlet" ...), or "" when there is none.
    QString fact(const QString& label) const;
    PingValue* pingValue() const { return m_ping; }

private:
    QLabel* m_outlet;
    QLabel* m_currency;
    PingValue* m_ping;
};
