/*
 * Runs a build callback under a catch and lays out either the widget it returns or a grey notice.
 * A later failure comes in through failedInside, which climbs from the receiver to the nearest
 * enclosing part, marks it and queues showFailure on the event loop. m_failed is not set back, so
 * further failures in a marked part queue nothing more.
 */
#include "core/window/guarded_part.h"

#include "core/file_log/file_log.h"
#include "core/theme/app_fonts.h"
#include "core/theme/metrics.h"

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

QString describeCurrentException() {
    try {
        // Rethrows the exception in flight to learn its type, so this must run inside a catch
        // handler; with none active a bare throw ends the program.
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QWidget* failedPartNotice(QWidget* parent) {
    auto* notice = new QLabel(QStringLiteral("Something went wrong here."), parent);
    notice->setObjectName(QStringLiteral("failedPart"));
    notice->setFont(AppFonts::text(Metrics::TextSize::small));
    notice->setContentsMargins(12, 12, 12, 12);
    notice->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    notice->setTextFormat(Qt::PlainText);
    // The same grey in every theme: it stands where the part that failed would have been.
    QPalette quiet = notice->palette();
    quiet.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    notice->setPalette(quiet);
    return notice;
}

GuardedPart::GuardedPart(const std::function<QWidget*()>& build, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guardedPart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    try {
        m_part = build();
    } catch (...) {
        FileLog::write(QStringLiteral("error"),
                       QStringLiteral("a screen part failed to build\n") + describeCurrentException());
        m_part = nullptr;
        m_failed = true;
    }
    // A build that returns null without throwing shows the notice too, but leaves m_failed false.
    if (m_part)
        layout->addWidget(m_part);
    else
        layout->addWidget(failedPartNotice(this));
}

bool GuardedPart::failedInside(QObject* receiver) {
    for (QObject* at = receiver; at; at = at->parent()) {
        auto* part = qobject_cast<GuardedPart*>(at);
        if (!part)
            continue;
        if (!part->m_failed) {
            part->m_failed = true;
            // Not while the failing event is still being handled: the part may be painting.
            QTimer::singleShot(0, part, &GuardedPart::showFailure);
        }
        return true;
    }
    return false;
}

void GuardedPart::showFailure() {
    if (m_part) {
        // A hidden widget takes no room in a layout, so the notice gets the whole area at once
        // although the part is deleted later.
        m_part->hide();
        m_part->deleteLater();
        m_part = nullptr;
    }
    layout()->addWidget(failedPartNotice(this));
}
