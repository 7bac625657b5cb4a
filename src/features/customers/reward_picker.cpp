/*
 * Builds the dialog in which a customer's points are spent on rewards. The constructor makes the
 * fixed frame of header, list and footer, and rebuild fills it from the checkout, the rewards and
 * the session. Buttons and chips keep no choice of their own: they write to the checkout notifier,
 * and the watch on the checkout brings the result back through rebuild. showLoyaltyPicker puts the
 * dialog on a route and waits for it to close.
 */
#include "features/customers/reward_picker.h"

#include "core/reusable_widget/app_chip.h"
#include "core/reusable_widget/busy_button.h"
#include "core/reusable_widget/centred_dialog.h"
#include "core/reusable_widget/dialog_button.h"
#include "core/reusable_widget/picker_parts.h"
#include "core/reusable_widget/plain_label.h"
#include "core/reusable_widget/side_panel.h"
#include "core/state/widget_binding.h"
#include "core/theme/app_colors_theme.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/theme/metrics.h"
#include "core/utils/money.h"
#include "core/window/route_host.h"
#include "features/auth/model/session_provider.h"
#include "features/checkout/model/checkout_notifier.h"
#include "features/checkout/model/reward_use.h"
#include "features/customers/model/loyalty_rewards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRewardMaxWidth = 640;
constexpr int kRewardMaxHeight = 660;
constexpr int kRewardRowGap = 8;
constexpr int kButtonHeight = 36;

// Without a session the currency is empty, and the labels are then built with an empty currency.
QString rewardCurrency(ProviderContainer& container) {
    const std::optional<PosSession>& session = container.read(sessionProvider);
    return session ? session->currency : QString();
}

} // namespace

// The container is kept by reference and used by later clicks and rebuilds, so it must outlive the
// picker.
RewardPicker::RewardPicker(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("rewardPicker"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);

    const PickerHeader header =
        pickerHeader(this, QStringLiteral("reward"), QStringLiteral("Redeem points"), true);
    m_title = header.title;
    m_subtitle = header.subtitle;
    layout->addLayout(header.row);

    const PickerList list = pickerList(QStringLiteral("reward"), kRewardRowGap, this);
    m_body = list.body;
    m_rows = list.rows;
    layout->addWidget(list.area, 1);

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("rewardFooter"));
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    m_footerText = new PlainLabel(QStringLiteral("rewardApplied"), QString(),
                                  AppFonts::text(Metrics::TextSize::body, QFont::DemiBold),
                                  &AppColorsTheme::textPrimary, m_footer);
    footer->addWidget(m_footerText, 1);
    // Removing clears the reward first and then closes the dialog, unlike a choice in the list.
    // Outside a route there is nothing to dismiss, and the reward is still cleared.
    m_remove = new DialogButton(
        QStringLiteral("Remove"),
        [this] {
            m_container.notifier(checkoutProvider).setReward(std::nullopt);
            if (Route* route = Route::of(this))
                route->dismiss();
        },
        DialogButtonStyle::text, ThemeColor(&AppColorsTheme::error), m_footer);
    m_remove->setObjectName(QStringLiteral("rewardRemove"));
    m_remove->setButtonHeight(kButtonHeight);
    footer->addWidget(m_remove);
    layout->addWidget(m_footer);

    // Every choice shows at once: the checkout, the rewards and the currency each rebuild the rows.
    watch(container, this, checkoutProvider, [this](const CheckoutState&) { rebuild(); });
    // The watches are set up last because rebuild writes to the subtitle, the rows and the footer
    // made above.
    watch(container, this, loyaltyRewardsProvider,
          [this](const AsyncValue<QList<LoyaltyReward>>&) { rebuild(); });
    watch(container, this, sessionProvider, [this](const std::optional<PosSession>&) { rebuild(); });
}

// Draws the whole content again from the providers' present values, not from the value a watcher
// was handed, so it does not matter which of the three changed. The old rows are dropped, new ones
// are put in, and the footer is then set from the chosen reward.
void RewardPicker::rebuild() {
    const CheckoutState& state = m_container.read(checkoutProvider);
    const AsyncValue<QList<LoyaltyReward>>& rewards = m_container.read(loyaltyRewardsProvider);
    const QString currency = rewardCurrency(m_container);
    const double points = state.customer ? state.customer->loyaltyPoints : 0;
    m_subtitle->setText((state.customer ? state.customer->name : QString()) + QStringLiteral(" has ") +
                        QString::number(wholePoints(points)) + QStringLiteral(" points"));

    // Later, not now: the button that asked for this rebuild may still be inside its click.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // The widget lives on until the event loop deletes it, so it is hidden now to keep the
            // old row from showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it frees the item alone, not the
        // widget it pointed to.
        delete item;
    }
    // The loop above leaves the last item of the layout in place. New widgets go in from index 0
    // and the index moves on with each, so they keep their order and stay above that item.
    int at = 0;
    const auto add = [&](QWidget* widget) { m_rows->insertWidget(at++, widget); };

    const QList<LoyaltyReward>* list = rewards.valueOrNull();
    // The error is tested before the list, so it wins if both are present. A null list without an
    // error means that the rewards are still loading.
    if (rewards.hasError()) {
        add(new PlainLabel(QStringLiteral("rewardMessage"),
                           QStringLiteral("Rewards could not be loaded on this machine."),
                           AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, m_body));
    } else if (!list) {
        auto* spinner = new Spinner(28, 3, Spinner::Tone::accent, m_body);
        spinner->setObjectName(QStringLiteral("rewardLoading"));
        add(spinner);
    } else if (list->isEmpty()) {
        add(new PlainLabel(QStringLiteral("rewardMessage"),
                           QStringLiteral("No rewards are set up to redeem."),
                           AppFonts::text(Metrics::TextSize::body), &AppColorsTheme::textSecondary, m_body));
    } else {
        for (const LoyaltyReward& reward : *list) {
            const RewardUse use = rewardUseOn(reward, state);
            // Matched by id and not by the whole reward, so the choice is still recognised after a
            // reload that changed its name or price.
            const bool selected = state.reward && state.reward->id == reward.id;

            auto* row = new QFrame(m_body);
            row->setObjectName(QStringLiteral("rewardRow"));
            row->setProperty("rewardId", reward.id);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(12, 10, 12, 10);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel* name = new PlainLabel(
                QStringLiteral("rewardName"), reward.name,
                AppFonts::text(Metrics::TextSize::label, QFont::DemiBold),
                use.canUse() ? &AppColorsTheme::textPrimary : &AppColorsTheme::textDisabled, row);
            texts->addWidget(name);
            QLabel* value =
                new PlainLabel(QStringLiteral("rewardValue"),
                               reward.valueLabel(currency) + QStringLiteral(" · ") +
                                   QString::number(reward.pointCost) + QStringLiteral(" points"),
                               AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::textSecondary, row);
            texts->addWidget(value);
            rowLayout->addLayout(texts, 1);
            // A reason takes the place of the button, so a reward that has one cannot be chosen
            // from its row.
            if (use.reason) {
                QLabel* reason = new PlainLabel(QStringLiteral("rewardReason"), *use.reason,
                                                AppFonts::text(Metrics::TextSize::small),
                                                &AppColorsTheme::textTertiary, row);
                rowLayout->addWidget(reason);
            } else {
                // The reward is copied into the handler because the list may be replaced while the
                // row stands. The button asks for a quantity of 1, also when it reads "Selected"
                // and the chips had set a higher one.
                auto* choose = new DialogButton(
                    selected ? QStringLiteral("Selected") : QStringLiteral("Use"),
                    [this, reward] { m_container.notifier(checkoutProvider).setReward(reward, 1); },
                    selected ? DialogButtonStyle::filled : DialogButtonStyle::outlined, std::nullopt, row);
                choose->setObjectName(QStringLiteral("rewardUse"));
                choose->setButtonHeight(kButtonHeight);
                rowLayout->addWidget(choose);
            }
            add(row);

            // The chips and the note below belong to the chosen reward and land directly under its
            // row.
            if (!selected)
                continue;
            // With a single use there is nothing to pick. With usable at 3 the loop makes x1, x2
            // and x3, and the chip equal to the checkout's quantity is marked.
            if (use.usable > 1) {
                auto* chips = new QWidget(m_body);
                chips->setObjectName(QStringLiteral("rewardQuantities"));
                auto* chipLayout = new QHBoxLayout(chips);
                chipLayout->setContentsMargins(12, 0, 12, 0);
                for (qint64 n = 1; n <= use.usable; ++n) {
                    auto* chip = new AppChip(
                        QStringLiteral("x") + QString::number(n),
                        [this, reward, n] {
                            m_container.notifier(checkoutProvider).setReward(reward, int(n));
                        },
                        state.rewardQuantity == n, AppChipLook{}, chips);
                    chip->setObjectName(QStringLiteral("rewardQuantity"));
                    chipLayout->addWidget(chip);
                }
                chipLayout->addStretch(1);
                add(chips);
            }
            // What the reward is worth less what it takes off this bill: a face value of 50 with
            // 32 taken off leaves 18 to report. The tolerance keeps a tiny rounding remainder from
            // raising the note.
            const double unused = state.loyaltyRewardFaceValue() - state.loyaltySubtracterAmount();
            if (unused > kMoneyZeroTolerance) {
                QLabel* note =
                    new PlainLabel(QStringLiteral("rewardUnused"),
                                   formatMoney(unused, currency) +
                                       QStringLiteral(" of this reward will not be used on this bill."),
                                   AppFonts::text(Metrics::TextSize::small), &AppColorsTheme::error, m_body);
                add(note);
            }
        }
    }

    // The footer goes by the checkout and not by the list, so an applied reward can still be seen
    // and removed when the list is empty, loading or in error.
    m_footer->setVisible(state.reward.has_value());
    if (state.reward)
        m_footerText->setText(state.reward->name + QStringLiteral(" x") +
                              QString::number(state.rewardQuantity) + QStringLiteral(" · -") +
                              formatMoney(state.loyaltySubtracterAmount(), currency));
}

// Takes the maximum size, cut down to the parent, or to the window when there is no parent. A
// parent of 500 by 800 gives 500 by 660. A picker that is its own window has nothing to measure
// against and gets the maximum.
QSize RewardPicker::sizeHint() const {
    const QWidget* area = parentWidget() ? parentWidget() : window();
    const bool sized = area && area != this;
    return {sized ? std::min(kRewardMaxWidth, area->width()) : kRewardMaxWidth,
            sized ? std::min(kRewardMaxHeight, area->height()) : kRewardMaxHeight};
}

void RewardPicker::paintEvent(QPaintEvent*) {
    paintDialogSurface(this);
}

// Without a host the task completes at once and no dialog appears. The route's result is dropped
// because the choices are already in the checkout by the time it closes.
QCoro::Task<void> showLoyaltyPicker(QWidget* context, ProviderContainer& container) {
    RouteHost* host = side_panel_detail::hostFor(context);
    if (!host)
        co_return;
    RouteSpec spec = centredRouteSpec(context, QStringLiteral("rewardPickerRoute"));
    QCoro::Task<std::optional<bool>> open = host->push<bool>(std::move(spec), new RewardPicker(container));
    co_await std::move(open);
}
