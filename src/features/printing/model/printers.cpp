/*
 * Reads printers and printing areas over HTTP, sends changes to printers, and turns live queue
 * events into state. The two list providers watch the served restaurant and the HTTP client, so a
 * change of either loads them again. A successful change invalidates the printer list, which ties
 * PrinterAdmin to what readers see. Strictness differs on purpose of use: malformed printer or
 * queue data raises an error, while areas that fail to load become an empty list. Queue errors end
 * up in the notifier's state instead of leaving the socket callback.
 */
#include "features/printing/model/printers.h"

#include "core/api/api_constants.h"
#include "core/api/http_client.h"
#include "core/json_read/json_read.h"
#include "core/json_read/json_write.h"
#include "core/socket/pos_socket_provider.h"
#include "core/state/provider_container.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/print_log.h"
#include "features/printing/model/printer_answers.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Create, update and remove share this path and differ by HTTP method.
const QString kPrinterPath = QStringLiteral("/admin/restaurant-settings/printer");

// The integer the value's text form spells ("9101" and 9101 alike), else the fallback.
int wholeFromText(const QJsonValue& value, int fallback) {
    if (value.isUndefined() || value.isNull())
        return fallback;
    bool ok = false;
    // Surrounding spaces are ignored, but the rest must be a whole number within int range: " 9101
    // " reads as 9101, while "91a" gives the fallback.
    const int number = asStr(value).trimmed().toInt(&ok);
    return ok ? number : fallback;
}

// A count of a print event: truncated toward zero; present but not a number makes it unreadable.
std::optional<int> countOf(const QJsonObject& json, const QString& key) {
    // Missing and null give an empty optional, so each caller picks its own default; only a value
    // that is present can be malformed.
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw std::invalid_argument(key.toStdString() + " is not a number");
    // 2.9 becomes 2 and -2.9 becomes -2. Negative counts are passed on as they are.
    const double number = std::trunc(value.toDouble());
    // Must come before the cast, because converting a double outside the range of int is undefined
    // behaviour in C++.
    if (number > std::numeric_limits<int>::max() || number < std::numeric_limits<int>::min())
        throw std::invalid_argument(key.toStdString() + " is out of range");
    return int(number);
}

// Absent and null count as an empty list, any other type is an error. The second argument only
// names the field in that error.
QJsonArray listOrEmpty(const QJsonValue& value, const char* what) {
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw std::invalid_argument(std::string(what) + " is not a list");
    return value.toArray();
}

// Takes the server's own words where it can. A list such as ["name is empty", "port is wrong"]
// becomes "name is empty, port is wrong"; a body that is no object, or has no message, gives the
// fixed sentence.
QString refusalMessage(const HttpReply& reply) {
    if (reply.body.isObject()) {
        const QJsonValue message = reply.body.toObject().value(QStringLiteral("message"));
        if (message.isArray()) {
            QStringList parts;
            for (const QJsonValue& part : message.toArray())
                parts.append(asStr(part));
            return parts.join(QStringLiteral(", "));
        }
        if (!message.isUndefined() && !message.isNull())
            return asStr(message);
    }
    return QStringLiteral("That did not save.");
}

// Builds the text for the log: name, then area or "no area", address, and ", off" for a disabled
// printer.
QString describe(const QList<PosPrinter>& printers) {
    QStringList parts;
    for (const PosPrinter& printer : printers) {
        parts.append(printer.name + QStringLiteral(" (") +
                     (printer.areaName.isEmpty() ? QStringLiteral("no area") : printer.areaName) +
                     QStringLiteral(", ") + printer.address() + (printer.isEnabled ? "" : ", off") +
                     QLatin1Char(')'));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString PosPrinter::areaIcon() const {
    static const QHash<QString, QString> kIcons{
        {QStringLiteral("kitchen"), QStringLiteral("soup_kitchen")},
        {QStringLiteral("bar"), QStringLiteral("local_bar")},
        {QStringLiteral("counter"), QStringLiteral("point_of_sale")},
        {QStringLiteral("coffee"), QStringLiteral("local_cafe")},
        {QStringLiteral("grill"), QStringLiteral("outdoor_grill")},
        {QStringLiteral("pizza"), QStringLiteral("local_pizza")},
        {QStringLiteral("dessert"), QStringLiteral("icecream")},
        {QStringLiteral("bakery"), QStringLiteral("bakery_dining")},
    };
    // The key must match exactly, including case: "bar" gives "local_bar", while "Bar" or an empty
    // key gives "print".
    return kIcons.value(areaIconKey, QStringLiteral("print"));
}

// Throws only when printingArea has the wrong type; the other fields fall back or are read as
// text.
PosPrinter PosPrinter::fromJson(const QJsonObject& json) {
    PosPrinter printer;
    printer.id = asStr(json.value(QStringLiteral("id")));
    printer.name = asStr(json.value(QStringLiteral("name")));
    printer.ip = asStr(json.value(QStringLiteral("ipAddress")));
    printer.port = wholeFromText(json.value(QStringLiteral("port")), 9100);
    const QJsonValue enabled = json.value(QStringLiteral("isEnabled"));
    // Only an explicit JSON false switches a printer off. A missing value, null or the text
    // "false" leaves it enabled.
    printer.isEnabled = !(enabled.isBool() && !enabled.toBool());
    const QJsonValue area = json.value(QStringLiteral("printingArea"));
    if (!area.isUndefined() && !area.isNull() && !area.isObject())
        throw std::invalid_argument("printingArea is not an object");
    const QJsonObject areaJson = area.toObject();
    printer.areaName = asStr(areaJson.value(QStringLiteral("name")));
    printer.areaIconKey = asStr(areaJson.value(QStringLiteral("iconKey")));
    const QJsonValue areaId = json.value(QStringLiteral("printingAreaId"));
    // The printer's own printingAreaId wins; the id inside the nested area is used only when that
    // is missing or null.
    printer.areaId = (areaId.isUndefined() || areaId.isNull()) ? asStr(areaJson.value(QStringLiteral("id")))
                                                               : asStr(areaId);
    return printer;
}

PrintArea PrintArea::fromJson(const QJsonObject& json) {
    return PrintArea{asStr(json.value(QStringLiteral("id"))), asStr(json.value(QStringLiteral("name")))};
}

// Without a restaurant it returns an empty list and sends no request. Refused replies throw
// PrintingRefused with a sentence, malformed replies throw std::invalid_argument, so callers can
// tell the two apart.
QCoro::Task<QList<PosPrinter>> loadPrinters(std::shared_ptr<HttpClient> client, QString restaurantId) {
    if (restaurantId.isEmpty())
        co_return QList<PosPrinter>{};
    const HttpReply reply = co_await client->get(ApiConstants::printers(restaurantId));
    if (reply.status == 403)
        throw PrintingRefused(QStringLiteral("This account may not see the printers."));
    if (!reply.isSuccess())
        throw PrintingRefused(QStringLiteral("The printers did not load."));
    // A reply without data, or data without printers, is a valid empty list; only a wrong type is
    // an error.
    const QJsonValue data = reply.body.toObject().value(QStringLiteral("data"));
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        throw std::invalid_argument("data is not an object");
    QList<PosPrinter> printers;
    for (const QJsonValue& element :
         listOrEmpty(data.toObject().value(QStringLiteral("printers")), "printers")) {
        // One bad element fails the whole load, so a printer is never left out silently.
        if (!element.isObject())
            throw std::invalid_argument("a printer is not an object");
        printers.append(PosPrinter::fromJson(element.toObject()));
    }
    co_return printers;
}

// Unlike loadPrinters, an unsuccessful reply gives an empty list, which callers cannot tell from a
// restaurant without areas.
QCoro::Task<QList<PrintArea>> loadPrintAreas(std::shared_ptr<HttpClient> client, QString restaurantId) {
    if (restaurantId.isEmpty())
        co_return QList<PrintArea>{};
    const HttpReply reply = co_await client->get(ApiConstants::printAreas(restaurantId));
    if (!reply.isSuccess())
        co_return QList<PrintArea>{};
    const QJsonValue data = reply.body.toObject().value(QStringLiteral("data"));
    // Accepts both reply shapes: data as the list itself, or as an object holding printingAreas.
    const QJsonValue list = data.isArray() ? data : data.toObject().value(QStringLiteral("printingAreas"));
    QList<PrintArea> areas;
    for (const QJsonValue& element : asList(list))
        areas.append(PrintArea::fromJson(element.toObject()));
    co_return areas;
}

namespace {

QCoro::Task<QList<PosPrinter>> loadAndLogPrinters(std::shared_ptr<HttpClient> client, QString restaurantId,
                                                  ContainerHandle container) {
    // The id is copied, not moved, because it is tested again after the wait. If the load throws,
    // nothing is logged and the error goes on to the provider.
    const QList<PosPrinter> printers = co_await loadPrinters(std::move(client), restaurantId);
    if (!restaurantId.isEmpty())
        logPrint(*container, QStringLiteral("print"),
                 QStringLiteral("printers: ") + QString::number(printers.size()) +
                     (printers.isEmpty() ? QString() : QStringLiteral(": ") + describe(printers)));
    co_return printers;
}

QCoro::Task<QList<PrintArea>> loadAndLogAreas(std::shared_ptr<HttpClient> client, QString restaurantId,
                                              ContainerHandle container) {
    // A refused request also arrives here as an empty list, so the log then reads "print areas:
    // 0".
    const QList<PrintArea> areas = co_await loadPrintAreas(std::move(client), restaurantId);
    if (!restaurantId.isEmpty()) {
        QStringList names;
        for (const PrintArea& area : areas)
            names.append(area.name);
        logPrint(*container, QStringLiteral("print"),
                 QStringLiteral("print areas: ") + QString::number(areas.size()) +
                     (names.isEmpty() ? QString() : QStringLiteral(": ") + names.join(QStringLiteral(", "))));
    }
    co_return areas;
}

} // namespace

const FutureProvider<QList<PosPrinter>> printersProvider =
    FutureProvider<QList<PosPrinter>>([](Ref& ref) {
        const QString restaurantId = ref.watch(servedRestaurantProvider);
        auto client = ref.watch(httpClientProvider);
        // The coroutine outlives this callback, so it gets a container handle by value and not the
        // ref.
        return loadAndLogPrinters(std::move(client), restaurantId, ref.container().handle());
    }).named("printersProvider");

const FutureProvider<QList<PrintArea>> printAreasProvider =
    FutureProvider<QList<PrintArea>>([](Ref& ref) {
        const QString restaurantId = ref.watch(servedRestaurantProvider);
        auto client = ref.watch(httpClientProvider);
        return loadAndLogAreas(std::move(client), restaurantId, ref.container().handle());
    }).named("printAreasProvider");

// Any failure to load the list becomes an empty result, so callers see no exception but also
// cannot tell failure from having no printers.
QCoro::Task<QList<PosPrinter>> enabledPrintersFor(ContainerHandle container, QString areaName) {
    QList<PosPrinter> all;
    try {
        auto reading = container->future(printersProvider);
        all = co_await std::move(reading);
    } catch (...) {
        co_return QList<PosPrinter>{};
    }
    const QString wanted = areaName.trimmed().toLower();
    QList<PosPrinter> chosen;
    for (const PosPrinter& printer : all) {
        // An empty area name selects all enabled printers. Otherwise both names are compared
        // trimmed and without regard to case, so " Bar " matches "bar", and a printer without an
        // area is left out.
        if (printer.isEnabled && (wanted.isEmpty() || printer.areaName.trimmed().toLower() == wanted))
            chosen.append(printer);
    }
    co_return chosen;
}

PrinterAdmin::PrinterAdmin(std::shared_ptr<HttpClient> client, ProviderContainer& container)
    : m_client(std::move(client)), m_container(container.handle()) {}

namespace {

// Throws before invalidating, so a refused change leaves the loaded list in place. After success
// the list is marked stale and the next reading fetches it again.
QCoro::Task<void> settle(HttpReply reply, ContainerHandle container) {
    if (!reply.isSuccess())
        throw PrintingRefused(refusalMessage(reply));
    container->invalidate(printersProvider);
    co_return;
}

// A printer saved at an address may be a new one there: whether it answers the status request is
// learnt again from its next tickets (or its test slip).
QCoro::Task<void> settleSaved(HttpReply reply, ContainerHandle container, QString ip, int port) {
    // A refusal throws here, so what is remembered about the address is forgotten only after a
    // successful save.
    co_await settle(reply, container);
    container->read(printerAnswersProvider)->forget(ip, port);
}

} // namespace

QCoro::Task<void> PrinterAdmin::create(QString ipAddress, QString name, int port, QString printingAreaId) {
    const std::optional<PosSession>& session = m_container->read(sessionProvider);
    OrderedJson body = OrderedJson::object();
    // With no session the restaurantId is sent as an empty text.
    body.add(u"name", name)
        .add(u"ipAddress", ipAddress)
        .add(u"port", port)
        .add(u"restaurantId", session ? session->restaurantId : QString())
        .add(u"printingAreaId", printingAreaId);
    // Copied before the wait, so the steps after the reply use no members and do not depend on
    // this object still existing.
    const ContainerHandle container = m_container;
    const HttpReply reply = co_await m_client->post(kPrinterPath, body);
    co_await settleSaved(reply, container, ipAddress, port);
}

// The printer is found by printerId, and the body names no restaurant. Remembered answers are
// forgotten for the address being saved, not for the one the printer had before.
QCoro::Task<void> PrinterAdmin::update(QString ipAddress, QString name, int port, QString printerId,
                                       QString printingAreaId) {
    OrderedJson body = OrderedJson::object();
    body.add(u"printerId", printerId)
        .add(u"name", name)
        .add(u"ipAddress", ipAddress)
        .add(u"port", port)
        .add(u"printingAreaId", printingAreaId);
    const ContainerHandle container = m_container;
    const HttpReply reply = co_await m_client->put(kPrinterPath, body);
    co_await settleSaved(reply, container, ipAddress, port);
}

QCoro::Task<void> PrinterAdmin::remove(QString printerId) {
    // The request is put together by hand because this DELETE carries a JSON body.
    HttpRequest request;
    request.method = "DELETE";
    request.path = kPrinterPath;
    request.bodyText = OrderedJson::object().add(u"printerId", printerId).toJson();
    const ContainerHandle container = m_container;
    const HttpReply reply = co_await m_client->send(std::move(request));
    // Uses settle, not settleSaved: only the id is known here, so remembered answers for the
    // printer's address stay.
    co_await settle(reply, container);
}

const Provider<std::shared_ptr<PrinterAdmin>> printerAdminProvider =
    Provider<std::shared_ptr<PrinterAdmin>>([](Ref& ref) {
        return std::make_shared<PrinterAdmin>(ref.watch(httpClientProvider), ref.container());
    }).named("printerAdminProvider");

// Any malformed count, list or device throws, so a payload is taken whole or not at all. The total
// is read as sent and not checked against the devices.
PrintQueue PrintQueue::fromJson(const QJsonObject& json) {
    PrintQueue queue;
    queue.total = countOf(json, QStringLiteral("total")).value_or(0);
    for (const QJsonValue& element : listOrEmpty(json.value(QStringLiteral("devices")), "devices")) {
        if (!element.isObject())
            throw std::invalid_argument("a device is not an object");
        const QJsonObject device = element.toObject();
        StuckDevice stuck;
        if (const auto label = asStrOrNull(device.value(QStringLiteral("label"))))
            stuck.label = *label;
        for (const QJsonValue& job : listOrEmpty(device.value(QStringLiteral("jobs")), "jobs")) {
            // A job without a label is kept as "Ticket", so it still counts when the number of
            // jobs is used below.
            const auto label = asStrOrNull(job.toObject().value(QStringLiteral("label")));
            stuck.jobs.append(label.value_or(QStringLiteral("Ticket")));
        }
        // The count sent for the device wins: 5 with three listed jobs stays 5. Only when it is
        // missing does the number of jobs stand in, giving 3.
        stuck.count = countOf(device, QStringLiteral("count")).value_or(int(stuck.jobs.size()));
        queue.devices.append(stuck);
    }
    return queue;
}

AsyncValue<PrintQueue> PrintQueueNotifier::build() {
    // Ends the former subscription before another socket is watched, so a rebuild does not leave
    // two listeners writing the state.
    m_queue.cancel();
    const std::shared_ptr<PosSocket> socket = ref().watch(posSocketProvider);
    m_queue = socket->printQueue().listen([this](const QJsonObject& payload) {
        try {
            // Each payload replaces the whole queue. A malformed one puts the notifier in the
            // failed state, and the next readable one brings it back to data.
            setState(AsyncValue<PrintQueue>::data(PrintQueue::fromJson(payload)));
        } catch (...) {
            setState(AsyncValue<PrintQueue>::failed(std::current_exception()));
        }
    });
    ref().onDispose([this] { m_queue.cancel(); });
    // Stays loading until the first queue event arrives, which keeps "not known yet" apart from an
    // empty queue.
    return AsyncValue<PrintQueue>::loading();
}

const NotifierProvider<PrintQueueNotifier> printQueueProvider =
    NotifierProvider<PrintQueueNotifier>().named("printQueueProvider");
