#pragma once

#include "core/state/provider.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// A way a bill can be paid, as the restaurant configured it on the server.
struct PaymentMode {
    QString id{};
    // Shown on the tender tile and sent as the tender's method.
    QString name{};
    bool isDefault = false;
    // Built into the server; the checkout gives the system credit and loyalty modes their own rules.
    bool isSystem = false;
    QString iconKey{};

    static PaymentMode fromJson(const QJsonObject& json);

    bool operator==(const PaymentMode&) const = default;
};

enum class MaterialIconStyle { outlined, rounded };

// A Material Icons glyph by its name and style.
struct MaterialIcon {
    QString name;
    MaterialIconStyle style = MaterialIconStyle::outlined;

    bool operator==(const MaterialIcon&) const = default;
};

// The icon of a configured key, matched exactly; an unknown key gets the wallet.
MaterialIcon paymentModeIcon(const QString& iconKey);
// An icon guessed from the words of a mode's name; the wallet when none fits.
MaterialIcon inferPaymentModeIcon(const QString& name);
// The key's icon when there is a key, else the one the name suggests (a tender's method is its name).
MaterialIcon paymentIconFor(const QString& iconKey, const QString& name);

// The restaurant's payment modes in the server's order, without the nameless ones. Reloads when the
// restaurant or the HTTP client changes; empty, without a request, while nobody is signed in.
extern const FutureProvider<QList<PaymentMode>> paymentModesProvider;
