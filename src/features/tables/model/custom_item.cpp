/*
 * Checks and tidies what is typed for an off-menu item, posts it as an order and turns failures
 * into text. customItemPrice is the single reading of the price, used for validation as well as
 * for the value sent. addCustomItem reports a refusal by throwing, and customItemFailureText later
 * turns that exception into the message to show.
 */
#include "features/tables/model/custom_item.h"

#include "core/api/http_client.h"
#include "core/api/network_failure.h"
#include "core/api/server_refusal.h"
#include "core/json_read/json_read.h"
#include "core/state/container_handle.h"
#include "features/pos/order/model/floor_plan.h"
#include "features/tables/model/table_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

const QString kNotAdded = QStringLiteral("It was not added.");

QString customItemRefusal(const QJsonValue& body) {
    return serverMessage(body).value_or(kNotAdded);
}

} // namespace

// Gives 0 for whatever is not a finite number, which customItemValid then rejects. " 12.50 " reads
// as 12.5, while "12,50" and "abc" give 0.
double customItemPrice(const QString& priceText) {
    bool ok = false;
    const double value = priceText.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

bool customItemValid(const QString& name, const QString& priceText) {
    return !name.trimmed().isEmpty() && customItemPrice(priceText) > 0;
}

// A capital needs a stop and then a space: "tea. hot" becomes "Tea. Hot", but in "1.5l" the 5
// clears afterStop and the l stays small.
QString customItemSentenceCase(const QString& typed) {
    QString text = typed;
    bool sentenceStart = true; // at the start, or after a full stop and a space
    bool afterStop = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            // Further spaces keep the flag set, so two spaces after a stop work like one.
            sentenceStart = sentenceStart || afterStop;
            afterStop = false;
        } else if (c == u'.' || c == u'!' || c == u'?') {
            afterStop = true;
            sentenceStart = false;
        } else {
            // QChar::toUpper keeps one character, so the cursor stays where it was.
            if (sentenceStart && c.isLower())
                text[i] = c.toUpper();
            sentenceStart = false;
            afterStop = false;
        }
    }
    return text;
}

OrderedJson customItemBody(const QString& tableId, const QString& name, double price, int quantity) {
    OrderedJson line = OrderedJson::object();
    line.add(u"customName", name.trimmed()).add(u"customPrice", price).add(u"quantity", quantity);
    OrderedJson items = OrderedJson::array();
    items.append(line);
    OrderedJson body = OrderedJson::object();
    body.add(u"orderType", QStringLiteral("DINE_IN")).add(u"tableId", tableId).add(u"items", items);
    return body;
}

CustomItemFailure::CustomItemFailure(QString message)
    : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

QCoro::Task<void> addCustomItem(ProviderContainer& container, QString tableId, QString name, double price,
                                int quantity) {
    // The handle and the shared client are taken before the wait, because the container may be
    // gone when the reply arrives.
    const ContainerHandle handle = container.handle();
    const std::shared_ptr<HttpClient> client = container.read(httpClientProvider);
    const OrderedJson body = customItemBody(tableId, name, price, quantity);
    QCoro::Task<HttpReply> posting = client->post(QStringLiteral("/pos-orders/create"), body);
    const HttpReply reply = co_await std::move(posting);
    if (!reply.isSuccess())
        throw CustomItemFailure(customItemRefusal(reply.body));
    if (!handle)
        co_return;
    // Both are invalidated only after a successful reply, so the table's session and the floor
    // plan are loaded afresh with the new item.
    handle->invalidate(tableSessionProvider(tableId));
    handle->invalidate(floorPlanProvider);
}

// The error must not be null, as it is rethrown to find its type. The specific types are caught
// before std::exception so that their own messages are used.
QString customItemFailureText(const std::exception_ptr& error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const CustomItemFailure& failure) {
        return failure.message(); // the server's words exactly
    } catch (const HttpFailure& failure) {
        text = failure.message();
    } catch (const std::exception& failure) {
        text = QString::fromUtf8(failure.what());
    } catch (...) {
        text = kNotAdded;
    }
    // Cuts the first "Exception: ", 11 characters, so "Exception: No network" reads "No network".
    const qsizetype at = text.indexOf(QLatin1String("Exception: "));
    if (at >= 0)
        text.remove(at, 11);
    return text;
}
