#pragma once

// The kitchen statuses of items and KOTs ("PENDING", "PREPARING", "READY", "SERVED", "CANCELLED",
// compared exactly) and the one way each is shown, with the compact age text beside them.

#include "core/theme/app_colors_theme.h"

#include <QColor>
#include <QDateTime>
#include <QString>

// "Pending", "Preparing", "Ready", "Served", "Cancelled"; any other text unchanged.
QString statusLabelFor(const QString& status);
// The Material Icons name of the status's glyph; the clock for any other text.
QString statusIconFor(const QString& status);
// The theme role a status is painted in; textSecondary for any other text.
QColor AppColorsTheme::*statusColorRoleFor(const QString& status);
QColor statusColorFor(const AppColorsTheme& colors, const QString& status);

// How long ago `at` was, from AppClock::now(): "now" below 3 s (or in the future), then whole
// seconds, minutes, hours or days ("3s", "59m", "23h", "2d").
QString shortAge(const QDateTime& at);
// The same from an age in milliseconds, for callers that keep times as numbers.
QString shortAgeOf(qint64 agoMs);
