/*
 * Puts up a card with one button saying that another device is now the print hub, and holds its
 * caller until the card's route ends. With no route host to show it on, it returns at once.
 */
#include "features/printing/hub_replaced_notice.h"

#include "core/reusable_widget/confirm_action.h"
#include "core/window/route_host.h"

#include <QHBoxLayout>

QCoro::Task<> showHubReplacedDialog(QWidget* context, QString label) {
    // A null context, or one with no host around it, falls back to the shared host.
    RouteHost* host = context ? RouteHost::enclosing(context) : nullptr;
    if (!host)
        host = RouteHost::instance();
    if (!host)
        co_return;

    // The label comes from another device: the card shows it as plain text.
    auto* card =
        new QuestionCard(label + QStringLiteral(" is now the print hub"),
                         QStringLiteral("Only one device can be the print hub. This computer has stopped "
                                        "printing tickets for other devices; its own tickets still print "
                                        "here directly. Switch the hub back on in Settings to take over "
                                        "again."),
                         440);
    card->buttonRow()->addStretch(1);
    DialogButton* ok = card->addButton(QStringLiteral("OK"), QStringLiteral("hubReplacedOkButton"),
                                       DialogButtonStyle::filled);
    ok->setMinimumWidth(120);
    ok->setFocus();
    // Finishing the route is what lets the awaited push below return; its true is not used.
    QObject::connect(ok, &QAbstractButton::clicked, card, [card] { Route::of(card)->finish<bool>(true); });

    RouteSpec spec;
    spec.placement = RoutePlacement::centre;
    spec.opener = context;
    spec.name = QStringLiteral("hubReplacedDialog");
    co_await host->push<bool>(std::move(spec), card);
}
