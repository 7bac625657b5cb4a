/*
 * Loads the restaurant's payment modes and picks an icon for each. The provider asks the server
 * for the list, turns its entries into PaymentMode values through fromJson and leaves out those
 * without a name. Icons come from two fixed tables: one looked up by the exact icon key, the other
 * searched for words inside a mode's name, with paymentIconFor choosing between them. Both fall
 * back to the same wallet icon, so an unknown key or name still yields an icon.
 */
#include "features/checkout/model/payment_mode.h"

#include "core/api/http_client.h"
#include "core/json_read/json_read.h"
#include "features/auth/model/session_provider.h"

#include <QHash>

#include <array>
#include <utility>

namespace {

// The shared fallback of both icon tables, and the icon of several words in the name table.
const MaterialIcon kWallet{QStringLiteral("account_balance_wallet"), MaterialIconStyle::outlined};

// Only a JSON true counts. The text "true", the number 1, null and a missing key all read as
// false.
bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}

} // namespace

// Does not reject anything itself: a mode without a name is still returned, and the provider drops
// it afterwards.
PaymentMode PaymentMode::fromJson(const QJsonObject& json) {
    PaymentMode mode;
    mode.id = asStr(json.value(QLatin1String("id")));
    mode.name = asStr(json.value(QLatin1String("name")));
    mode.isDefault = isTrue(json.value(QLatin1String("isDefault")));
    mode.isSystem = isTrue(json.value(QLatin1String("isSystem")));
    mode.iconKey = asStr(json.value(QLatin1String("iconKey")));
    return mode;
}

MaterialIcon paymentModeIcon(const QString& iconKey) {
    using S = MaterialIconStyle;
    // Built once, on the first call, and only read after that. The lookup is case-sensitive, so
    // "cash" finds payments while "Cash" misses and gets the wallet, as does an empty key.
    static const QHash<QString, MaterialIcon> icons = {
        {QStringLiteral("cash"), {QStringLiteral("payments"), S::outlined}},
        {QStringLiteral("card"), {QStringLiteral("credit_card"), S::outlined}},
        {QStringLiteral("bank"), {QStringLiteral("account_balance"), S::outlined}},
        {QStringLiteral("transfer"), {QStringLiteral("swap_horiz"), S::rounded}},
        {QStringLiteral("qr"), {QStringLiteral("qr_code_2"), S::rounded}},
        {QStringLiteral("wallet"), {QStringLiteral("account_balance_wallet"), S::outlined}},
        {QStringLiteral("phone"), {QStringLiteral("smartphone"), S::outlined}},
        {QStringLiteral("cheque"), {QStringLiteral("receipt_long"), S::outlined}},
        {QStringLiteral("loyalty"), {QStringLiteral("loyalty"), S::outlined}},
        {QStringLiteral("gift"), {QStringLiteral("card_giftcard"), S::rounded}},
        {QStringLiteral("star"), {QStringLiteral("star_outline"), S::rounded}},
        {QStringLiteral("coin"), {QStringLiteral("monetization_on"), S::outlined}},
        {QStringLiteral("savings"), {QStringLiteral("savings"), S::outlined}},
        {QStringLiteral("contactless"), {QStringLiteral("contactless"), S::outlined}},
        {QStringLiteral("online"), {QStringLiteral("language"), S::rounded}},
        {QStringLiteral("voucher"), {QStringLiteral("confirmation_num"), S::outlined}},
        {QStringLiteral("company"), {QStringLiteral("apartment"), S::rounded}},
        {QStringLiteral("person"), {QStringLiteral("person_outline"), S::rounded}},
        {QStringLiteral("other"), {QStringLiteral("keyboard_control"), S::rounded}},
    };
    return icons.value(iconKey, kWallet);
}

// Matches words anywhere inside the name, not as whole words, and the table order settles names
// that hold several: "Bank QR" gets qr_code_2, because "qr" stands before "bank". The array size
// must equal the number of entries. A spare slot would hold a null word, which reads as empty text
// and so matches any name that gets that far.
MaterialIcon inferPaymentModeIcon(const QString& name) {
    using S = MaterialIconStyle;
    // The first word found decides, in this order: "Credit Card" is a card before it is credit.
    static const std::array<std::pair<const char*, MaterialIcon>, 15> words = {{
        {"cash", {QStringLiteral("payments"), S::outlined}},
        {"card", {QStringLiteral("credit_card"), S::outlined}},
        {"qr", {QStringLiteral("qr_code_2"), S::rounded}},
        {"scan", {QStringLiteral("qr_code_2"), S::rounded}},
        {"esewa", kWallet},
        {"khalti", kWallet},
        {"wallet", kWallet},
        {"bank", {QStringLiteral("account_balance"), S::outlined}},
        {"transfer", {QStringLiteral("account_balance"), S::outlined}},
        {"fonepay", {QStringLiteral("account_balance"), S::outlined}},
        {"cheque", {QStringLiteral("receipt_long"), S::outlined}},
        {"check", {QStringLiteral("receipt_long"), S::outlined}},
        {"credit", kWallet},
        {"loyalty", {QStringLiteral("loyalty"), S::outlined}},
        {"point", {QStringLiteral("loyalty"), S::outlined}},
    }};
    // The table's words are in lower case and the search is case-sensitive, so the name is folded
    // first. A new word must be written in lower case too, or it would not be found.
    const QString lower = name.toLower();
    for (const auto& [word, icon] : words)
        if (lower.contains(QLatin1String(word)))
            return icon;
    // An empty name ends here as well, since none of the words is in it.
    return kWallet;
}

// A key that is set but unknown does not fall back to the name: it gives the wallet even for a
// mode called "Cash". Only an empty key lets the name decide.
MaterialIcon paymentIconFor(const QString& iconKey, const QString& name) {
    return iconKey.isEmpty() ? inferPaymentModeIcon(name) : paymentModeIcon(iconKey);
}

const FutureProvider<QList<PaymentMode>> paymentModesProvider =
    FutureProvider<QList<PaymentMode>>([](Ref& ref) -> QCoro::Task<QList<PaymentMode>> {
        // Both values are watched before the early return below, so a run that finds nobody signed
        // in still depends on them and the list loads once a restaurant id appears.
        const QString restaurantId = ref.watch(restaurantIdProvider);
        // Held by the coroutine as a shared pointer, so the client lives through the wait for the
        // reply even if the provider behind it changes meanwhile.
        const std::shared_ptr<HttpClient> client = ref.watch(httpClientProvider);
        if (restaurantId.isEmpty())
            co_return QList<PaymentMode>{};
        HttpQuery query;
        query.append({QStringLiteral("restaurantId"), restaurantId});
        QCoro::Task<HttpReply> loading = client->get(QStringLiteral("/finance-payment-mode/list"), query);
        const HttpReply reply = co_await std::move(loading);
        // The status is not tested: a refusal carries no "data" list and reads as no modes.
        const QList<PaymentMode> all = parseEach<PaymentMode>(asMap(reply.body).value(QLatin1String("data")),
                                                              &PaymentMode::fromJson, u"PaymentMode");
        // A second pass keeps the server's order. Only an empty name is dropped; the test does not
        // trim.
        QList<PaymentMode> named;
        for (const PaymentMode& mode : all)
            if (!mode.name.isEmpty())
                named.append(mode);
        co_return named;
    }).named("paymentModesProvider");
