/*
 * Fetches a restaurant's bill and kitchen ticket settings and turns the JSON into plain structs.
 * Each provider passes the restaurant id and a path to loadSettings(), which gets the reply's data
 * object through fetchData() and hands it to fromJson(). The read helpers settle what a missing or
 * odd value means: some fall back to the default, others throw. loadSettings() catches what is
 * thrown, so one unusable number or text gives the defaults for the whole record and not just for
 * that field.
 */
#include "features/printing/model/ticket_settings.h"

#include "core/api/api_constants.h"
#include "core/api/http_client.h"
#include "features/auth/model/session_provider.h"
#include "features/printing/model/ticket_builder.h"

#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A switch moves off its default only for the JSON boolean of the other value; "false" as a text
// or 0 leaves it where it was.
bool readFlag(const QJsonObject& json, QLatin1StringView key, bool fallback) {
    const QJsonValue value = json.value(key);
    if (!value.isBool())
        return fallback;
    return value.toBool();
}

// Absent and null mean the default; another type than a number throws. Fractions are cut towards
// zero, so 80.9 reads as 80.
int readWhole(const QJsonObject& json, QLatin1StringView key, int fallback) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw std::invalid_argument(std::string(key.data(), key.size()) + " is not a number");
    const double number = std::trunc(value.toDouble());
    // Checked before the cast, because converting a double outside the range of int is undefined
    // behaviour.
    if (!std::isfinite(number) || number > std::numeric_limits<int>::max() ||
        number < std::numeric_limits<int>::min())
        throw std::invalid_argument(std::string(key.data(), key.size()) + " is out of range");
    return int(number);
}

// Feed lines a printer can use: a server's 2147483647 must not become a ticket of gigabytes.
int readFeedLines(const QJsonObject& json, QLatin1StringView key, int fallback) {
    // Unlike readWhole(), a number out of range is pulled to the nearest limit instead of refused:
    // -3 gives 0, and anything above Ticket::kMaxFeedLines gives that limit.
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        throw std::invalid_argument(std::string(key.data(), key.size()) + " is not a number");
    const double number = std::trunc(value.toDouble());
    // NaN has no place between the limits, so clamping would pass it on to the cast; infinities
    // are clamped like other numbers.
    if (std::isnan(number))
        throw std::invalid_argument(std::string(key.data(), key.size()) + " is out of range");
    return int(std::clamp(number, 0.0, double(Ticket::kMaxFeedLines)));
}

// An empty string is kept as a text and differs from none; the layouts later treat both as no
// footer.
std::optional<QString> readText(const QJsonObject& json, QLatin1StringView key) {
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::invalid_argument(std::string(key.data(), key.size()) + " is not a text");
    return value.toString();
}

// The reply's "data" object, or none for anything but a 2xx reply whose "data" is an object.
QCoro::Task<std::optional<QJsonObject>> fetchData(std::shared_ptr<HttpClient> client, QString path) {
    // Client and path are taken by value because a coroutine outlives the caller's expression:
    // references could dangle once it is suspended here.
    const HttpReply reply = co_await client->get(std::move(path));
    if (!reply.isSuccess() || !reply.body.isObject())
        co_return std::nullopt;
    const QJsonValue data = reply.body.toObject().value(QLatin1String("data"));
    if (!data.isObject())
        co_return std::nullopt;
    co_return data.toObject();
}

// Settings needs a default constructor, whose values are the fallback, and a static fromJson()
// that may throw.
template <class Settings>
QCoro::Task<Settings> loadSettings(std::shared_ptr<HttpClient> client, QString restaurantId, QString prefix) {
    // Must stay ahead of any use of the client: the providers pass a null client together with an
    // empty id.
    if (restaurantId.isEmpty())
        co_return Settings{};
    // Printing must never wait on or fail for want of settings: any failure prints with the defaults.
    try {
        // The path is built inside the try block, so a failure there also ends in the defaults.
        const QString path = prefix + ApiConstants::pathSegment(restaurantId);
        const auto data = co_await fetchData(std::move(client), path);
        // Without a data object control falls through to the defaults at the end, the same place
        // the catch block leads to.
        if (data)
            co_return Settings::fromJson(*data);
    } catch (...) {
    }
    co_return Settings{};
}

} // namespace

// The id is watched, so another restaurant signing in loads its own record, while the client is
// merely read. Signed out, the client is not touched at all.
const FutureProvider<BillSettings> billSettingsProvider =
    FutureProvider<BillSettings>([](Ref& ref) {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadSettings<BillSettings>(restaurantId.isEmpty() ? nullptr : ref.read(httpClientProvider),
                                          restaurantId, QStringLiteral("/admin/restaurant-settings/bill/"));
    }).named("billSettingsProvider");

// Same scheme as the bill settings with its own path; the two load separately, so a failure of one
// leaves the other intact.
const FutureProvider<KotSettings> kotSettingsProvider =
    FutureProvider<KotSettings>([](Ref& ref) {
        const QString restaurantId = ref.watch(restaurantIdProvider);
        return loadSettings<KotSettings>(restaurantId.isEmpty() ? nullptr : ref.read(httpClientProvider),
                                         restaurantId, QStringLiteral("/admin/restaurant-settings/kot/"));
    }).named("kotSettingsProvider");

BillSettings BillSettings::fromJson(const QJsonObject& json) {
    using namespace Qt::Literals::StringLiterals;
    // Stays untouched as the source of the defaults, so the values live in the struct alone and
    // are not repeated here.
    const BillSettings d;
    BillSettings s;
    s.showRestaurantName = readFlag(json, "showRestaurantName"_L1, d.showRestaurantName);
    s.showAddress = readFlag(json, "showAddress"_L1, d.showAddress);
    s.showPhone = readFlag(json, "showPhone"_L1, d.showPhone);
    s.showTaxNumber = readFlag(json, "showTaxNumber"_L1, d.showTaxNumber);
    s.showBillNumber = readFlag(json, "showBillNumber"_L1, d.showBillNumber);
    s.showDateTime = readFlag(json, "showDateTime"_L1, d.showDateTime);
    s.showTable = readFlag(json, "showTable"_L1, d.showTable);
    s.showCashier = readFlag(json, "showCashier"_L1, d.showCashier);
    s.showCustomerName = readFlag(json, "showCustomerName"_L1, d.showCustomerName);
    s.showModifiers = readFlag(json, "showModifiers"_L1, d.showModifiers);
    s.showItemNotes = readFlag(json, "showItemNotes"_L1, d.showItemNotes);
    s.showSubtotal = readFlag(json, "showSubtotal"_L1, d.showSubtotal);
    s.showDiscount = readFlag(json, "showDiscount"_L1, d.showDiscount);
    s.showGrandTotal = readFlag(json, "showGrandTotal"_L1, d.showGrandTotal);
    s.showPaymentMethod = readFlag(json, "showPaymentMethod"_L1, d.showPaymentMethod);
    s.showChangeDue = readFlag(json, "showChangeDue"_L1, d.showChangeDue);
    s.footerEnabled = readFlag(json, "footerEnabled"_L1, d.footerEnabled);
    // Has no default to fall back on: absent or null leaves it none. A value that is not a text
    // throws, and the switches already read are lost with the rest.
    s.footerText = readText(json, "footerText"_L1);
    // Not limited to known widths: columns() turns any whole number into 32 or 48, so 58 gives 32
    // and 59 gives 48.
    s.paperWidth = readWhole(json, "paperWidth"_L1, d.paperWidth);
    s.feedLines = readFeedLines(json, "feedLines"_L1, d.feedLines);
    s.autoCut = readFlag(json, "autoCut"_L1, d.autoCut);
    return s;
}

// Follows BillSettings::fromJson(): switches tolerate wrong types, while the width, feed lines and
// footer text throw on them. Keys not named here are ignored, and a new switch needs its own line
// or it keeps its default.
KotSettings KotSettings::fromJson(const QJsonObject& json) {
    using namespace Qt::Literals::StringLiterals;
    const KotSettings d;
    KotSettings s;
    s.showKotNumber = readFlag(json, "showKotNumber"_L1, d.showKotNumber);
    s.showOrderType = readFlag(json, "showOrderType"_L1, d.showOrderType);
    s.showTable = readFlag(json, "showTable"_L1, d.showTable);
    s.showWaiter = readFlag(json, "showWaiter"_L1, d.showWaiter);
    s.showTime = readFlag(json, "showTime"_L1, d.showTime);
    s.showItemRemarks = readFlag(json, "showItemRemarks"_L1, d.showItemRemarks);
    s.showKotRemarks = readFlag(json, "showKotRemarks"_L1, d.showKotRemarks);
    s.paperWidth = readWhole(json, "paperWidth"_L1, d.paperWidth);
    s.feedLines = readFeedLines(json, "feedLines"_L1, d.feedLines);
    s.autoCut = readFlag(json, "autoCut"_L1, d.autoCut);
    s.footerEnabled = readFlag(json, "footerEnabled"_L1, d.footerEnabled);
    s.footerText = readText(json, "footerText"_L1);
    return s;
}
