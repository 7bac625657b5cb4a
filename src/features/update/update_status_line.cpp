/*
 * Builds a row with a status label and one link, both driven by the update state in the container.
 * A watch on updateProvider rewrites the label's text and colour and the link's text and enabled
 * flag through update_words. A click goes the other way: it either opens the update panel or
 * starts a check.
 */
#include "features/update/update_status_line.h"

#include "core/reusable_widget/plain_label.h"
#include "core/state/provider.h"
#include "core/state/widget_binding.h"
#include "core/support/async_runner.h"
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"
#include "features/update/model/update_notifier.h"
#include "features/update/update_button.h"
#include "features/update/update_panel.h"
#include "features/update/update_words.h"

#include <QHBoxLayout>

UpdateStatusLine::UpdateStatusLine(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updateStatusLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_status = PlainLabel::wrapped(QStringLiteral("updateStatus"), QString(),
                                   AppFonts::text(Metrics::TextSize::body, QFont::Bold),
                                   &AppColorsTheme::textPrimary, this);
    row->addWidget(m_status, 1);
    m_button = new UpdateLink(QStringLiteral("Check now"), QString(), this);
    m_button->setObjectName(QStringLiteral("updateStatusButton"));
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    // Both widgets are created without state-dependent content; this callback supplies it.
    watch(container, this, updateProvider, [this](const UpdateState& state) {
        m_status->setText(update_words::statusText(state));
        m_status->setRole(update_words::statusColor(state));
        m_button->setText(update_words::statusButtonLabel(state));
        m_button->setAccessibleName(m_button->text());
        m_button->setEnabled(update_words::statusButtonEnabled(state));
        // The link's text changes length between "Check now" and "View", so the row has to ask for
        // its size again.
        m_button->updateGeometry();
    });
    connect(m_button, &QAbstractButton::clicked, this, [this, &container] {
        // The state is read at the click, with the same test that picks the link's label, so
        // "View" opens the panel and "Check now" checks.
        if (update_words::offerInPlay(container.read(updateProvider)))
            runDetached(showUpdatePanel(this, container), QStringLiteral("update panel"));
        else
            runDetached(container.notifier(updateProvider).check(true), QStringLiteral("update check"));
    });
}

QString UpdateStatusLine::statusText() const {
    return m_status->text();
}
