#pragma once

// What the restaurant chose on its server for its bills and kitchen tickets. Printing never waits on
// these: whatever cannot be read gives the defaults below.

#include "core/state/provider.h"

#include <QJsonObject>
#include <QString>

#include <optional>

struct BillSettings {
    bool showRestaurantName = true;
    bool showAddress = true;
    bool showPhone = true; // kept; no layout prints a phone number
    bool showTaxNumber = false;
    bool showBillNumber = true;
    bool showDateTime = true;
    bool showTable = true;
    bool showCashier = true;
    bool showCustomerName = false;
    bool showModifiers = true;
    bool showItemNotes = false;
    bool showSubtotal = true;
    bool showDiscount = true;
    bool showGrandTotal = true;
    bool showPaymentMethod = true;
    bool showChangeDue = true;
    bool footerEnabled = false;
    std::optional<QString> footerText;
    int paperWidth = 80; // millimetres
    int feedLines = 3;
    bool autoCut = true;

    // 48 columns on paper wider than 58 mm, else 32.
    int columns() const { return paperWidth > 58 ? 48 : 32; }

    // Throws std::invalid_argument when paperWidth, feedLines or footerText has a type they cannot have.
    static BillSettings fromJson(const QJsonObject& json);

    bool operator==(const BillSettings&) const = default;
};

struct KotSettings {
    bool showKotNumber = true;
    bool showOrderType = true;
    bool showTable = true;
    bool showWaiter = true;
    bool showTime = true;
    bool showItemRemarks = true;
    bool showKotRemarks = true;
    int paperWidth = 80; // millimetres; the table QR slip uses it too
    int feedLines = 3;
    bool autoCut = true;
    bool footerEnabled = false;
    std::optional<QString> footerText;

    int columns() const { return paperWidth > 58 ? 48 : 32; }

    // Throws std::invalid_argument as BillSettings::fromJson does.
    static KotSettings fromJson(const QJsonObject& json);

    bool operator==(const KotSettings&) const = default;
};

// The signed-in restaurant's records, fetched once per restaurant id ("/admin/restaurant-settings/bill/"
// and ".../kot/"): a layout changed on the server reaches the till at its next sign-in. They never end
// in an error: signed out, offline, refused or unreadable, they are the defaults.
extern const FutureProvider<BillSettings> billSettingsProvider;
extern const FutureProvider<KotSettings> kotSettingsProvider;
