#pragma once

// Every change the till makes to a table's open session: one server call each, then a reload of the
// floor plan and of the sessions of the tables concerned. Nothing is changed on the till itself; what
// the screens show always comes back from the server.

#include "core/api/http_client.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_write.h"
#include "core/state/provider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

// A dish picked to move: the whole order item, or `quantity` of its units.
struct PickedDish {
    QString orderItemId;
    std::optional<int> quantity;

    friend bool operator==(const PickedDish&, const PickedDish&) = default;
};

// A table change the server refused (a status below 500 outside 2xx), in the server's own words.
class TableActionFailure : public std::exception {
public:
    TableActionFailure(QString message, RefusalKind kind);

    const QString& message() const { return m_message; }
    RefusalKind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    RefusalKind m_kind;
    QByteArray m_what;
};

// Each call completes on a 2xx reply, throws TableActionFailure for another status below 500, and lets
// the client's HttpFailure (5xx, time-out, no connection) through. Only a success reloads. A reason
// goes with a status only when the status is "CANCELLED".
class TableActions : public std::enable_shared_from_this<TableActions> {
public:
    // The container is where the reloads go; it must outlive the service.
    TableActions(std::shared_ptr<HttpClient> client, ProviderContainer* container);
    virtual ~TableActions() = default;

    virtual QCoro::Task<void> voidSession(QString tableId, QString reason);
    virtual QCoro::Task<void> unmergeTable(QString tableId);
    virtual QCoro::Task<void> mergeTables(QString sourceTableId, QString targetTableId);
    virtual QCoro::Task<void> changeTable(QString currentTableId, QString newTableId);
    // Without a target the server decides where the dishes go; only the source then reloads.
    virtual QCoro::Task<void> transferItems(QString sourceTableId, QList<PickedDish> items,
                                            std::optional<QString> targetTableId);
    virtual QCoro::Task<void> transferKot(QString sourceTableId, QString orderId, QString targetTableId);
    virtual QCoro::Task<void> setKotStatus(QString orderId, QString status, std::optional<QString> reason,
                                           QString tableId);
    virtual QCoro::Task<void> setSessionStatus(QString sessionId, QString status,
                                               std::optional<QString> reason, QString tableId);
    // `refresh` false leaves the reload to the last call of a series over one line.
    virtual QCoro::Task<void> setItemStatus(QString orderItemId, QString status,
                                            std::optional<QString> reason, bool refresh, QString tableId);
    virtual QCoro::Task<void> setPartialStatus(QString orderItemId, int quantity, QString status,
                                               std::optional<QString> reason, bool refresh, QString tableId);
    virtual QCoro::Task<void> setComplimentary(QString orderItemId, bool complimentary,
                                               std::optional<int> quantity, std::optional<QString> reason,
                                               bool refresh, QString tableId);

    // The bodies, keys in the order the server documents.
    static OrderedJson complimentaryBody(bool complimentary, const std::optional<int>& quantity,
                                         const std::optional<QString>& reason);
    static OrderedJson transferItemsBody(const QList<PickedDish>& items,
                                         const std::optional<QString>& targetTableId);

    // Returns on 2xx; otherwise throws TableActionFailure with the body's "message" (a list joined by
    // line feeds, any other value as its text) or "That did not work. Try again.".
    static void _throwIfRefused(const HttpReply& reply);

protected:
    QCoro::Task<void> _post(QString path, OrderedJson body);
    QCoro::Task<void> _put(QString path, OrderedJson body);
    // The floor plan once, then each table's session in the order given.
    void _refresh(const QStringList& tableIds);

private:
    std::shared_ptr<HttpClient> m_client;
    ProviderContainer* m_container;
};

std::shared_ptr<TableActions> buildTableActions(Ref& ref);
// One service per HTTP client, for the whole run.
extern const Provider<std::shared_ptr<TableActions>> tableActionsProvider;
