#pragma once

// The settled bill behind a sale, order by order, with its total, its payments and a printed copy.

#include "features/drawer/model/drawer_records.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class ProviderContainer;
class QVBoxLayout;
namespace drawer_parts {
struct Header;
}

class PastSessionPanel : public QWidget {
    Q_OBJECT

public:
    PastSessionPanel(ProviderContainer& container, QString sessionId, std::optional<QString> tableName,
                     QWidget* parent = nullptr);
    ~PastSessionPanel() override;

    // "5/3 · 9:05 pm · 2 guests · by Asha · Anita", or "Settled bill" until it is read.
    static QString subtitle(const PastSession& bill);

    // Opens the print-area picker for a copy of the bill as loaded.
    QCoro::Task<void> _reprint();

private:
    void refresh();

    ProviderContainer& m_container;
    QString m_sessionId;
    std::optional<QString> m_tableName;
    std::unique_ptr<drawer_parts::Header> m_header;
    QVBoxLayout* m_bodyHolder = nullptr;
    QWidget* m_body = nullptr;
};

QCoro::Task<> showPastSession(QWidget* context, ProviderContainer& container, QString sessionId,
                              std::optional<QString> tableName);
