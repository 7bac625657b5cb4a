#include "core/theme/app_theme_scope.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

namespace {

QHash<const QWidget*, AppThemeScope*>& scopes() {
    static QHash<const QWidget*, AppThemeScope*> byHost;
    return byHost;
}

// The sheet gives every push button a least height of its own (36) each time it polishes one, which
// lowered the floor of a button the code had made a fixed height: a keypad's keys, "Sign in", a
// dialog's 48-high buttons then gave way to their smaller size hint or to a layout short of room.
// After the sheet has had its say, a button with a fixed ceiling gets its floor back.
class FixedButtonHeights : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::StyleChange && type != QEvent::Polish)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && button->maximumHeight() < QWIDGETSIZE_MAX &&
            button->minimumHeight() < button->maximumHeight())
            button->setMinimumHeight(button->maximumHeight());
        return false;
    }
};

void keepFixedButtonHeights() {
    static QPointer<FixedButtonHeights> kept;
    if (kept || !qApp)
        return;
    kept = new FixedButtonHeights(qApp);
    qApp->installEventFilter(kept);
}

} // namespace

AppThemeScope::AppThemeScope(QWidget* host) : QObject(host), m_host(host) {
    Q_ASSERT(host && !scopes().contains(host));
    scopes().insert(host, this);
    keepFixedButtonHeights();
}

AppThemeScope::~AppThemeScope() {
    scopes().remove(m_host);
}

AppThemeScope* AppThemeScope::of(const QWidget* widget) {
    const auto& byHost = scopes();
    if (byHost.isEmpty())
        return nullptr;
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (AppThemeScope* scope = byHost.value(at))
            return scope;
    }
    return nullptr;
}

bool AppThemeScope::isChanging() const {
    return m_change && m_change->state() == QAbstractAnimation::Running;
}

void AppThemeScope::setTheme(const AppThemeData& theme, Change change) {
    const bool first = m_theme == nullptr;
    if (m_theme == &theme)
        return;
    m_theme = &theme;

    // The style sheet first: re-polishing puts back the palette the host had before it. The palette
    // goes to the application too, because under a style sheet Qt hands children the application's
    // palette rather than their parent's.
    if (m_host->styleSheet() != theme.styleSheet)
        m_host->setStyleSheet(theme.styleSheet);
    QApplication::setPalette(theme.palette);
    m_host->setPalette(theme.palette);
    m_host->setFont(theme.font);

    if (first || change == Change::immediate) {
        if (m_change)
            m_change->stop();
        showColors(theme.colors);
        return;
    }

    // A change during a change starts from where the roles stand, so nothing jumps.
    m_from = m_current;
    if (!m_change) {
        m_change = new QVariantAnimation(this);
        m_change->setStartValue(0.0);
        m_change->setEndValue(1.0);
        m_change->setDuration(int(kChangeDuration.count()));
        connect(m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            if (m_theme)
                showColors(m_from.lerp(m_theme->colors, value.toDouble()));
        });
        connect(m_change, &QVariantAnimation::finished, this, [this] {
            if (m_theme)
                showColors(m_theme->colors);
        });
    }
    m_change->stop();
    m_change->start();
}

void AppThemeScope::showColors(const AppColorsTheme& colors) {
    if (colors == m_current)
        return;
    m_current = colors;
    m_host->update();
    emit colorsChanged();
}

namespace AppColorsContext {

const AppColorsTheme& colors(const QWidget* widget) {
    if (const AppThemeScope* scope = AppThemeScope::of(widget)) {
        if (const AppColorsTheme* current = scope->colors())
            return *current;
    }
    return AppColorsTheme::light();
}

} // namespace AppColorsContext
