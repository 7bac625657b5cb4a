#include "features/tables/table_search.h"

#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Maximal runs of ASCII digits and of everything else.
QList<QStringView> chunks(QStringView name) {
    QList<QStringView> runs;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= name.size(); ++i) {
        if (i == name.size() || isAsciiDigit(name[i]) != isAsciiDigit(name[start])) {
            runs.append(name.mid(start, i - start));
            start = i;
        }
    }
    return runs;
}

QString searchable(const QString& text) {
    QString folded = text.toLower();
    folded.remove(u'#');
    return folded;
}

int sign(qint64 value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int compareTableNames(const QString& a, const QString& b) {
    const QString left = a.toLower();
    const QString right = b.toLower();
    const QList<QStringView> x = chunks(left);
    const QList<QStringView> y = chunks(right);
    const qsizetype common = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < common; ++i) {
        bool xNumber = false;
        bool yNumber = false;
        const qint64 xValue = isAsciiDigit(x[i].front()) ? x[i].toLongLong(&xNumber) : 0;
        const qint64 yValue = isAsciiDigit(y[i].front()) ? y[i].toLongLong(&yNumber) : 0;
        if (xNumber && yNumber) {
            if (xValue != yValue)
                return xValue < yValue ? -1 : 1;
            continue;
        }
        const int byText = x[i].compare(y[i]);
        if (byText != 0)
            return byText < 0 ? -1 : 1;
    }
    return sign(qint64(x.size()) - qint64(y.size()));
}

bool tableMatches(const PosTable& table, const QString& query) {
    if (query.isEmpty())
        return true;
    const QString wanted = searchable(query);
    const auto has = [&wanted](const QString& field) { return searchable(field).contains(wanted); };
    if (has(table.tableName) || has(table.customerName.value_or(QString())))
        return true;
    return std::any_of(table.orderNumbers.begin(), table.orderNumbers.end(), has) ||
           std::any_of(table.itemNames.begin(), table.itemNames.end(), has);
}

QList<PosTable> orderForPicking(QList<PosTable> tables) {
    std::stable_sort(tables.begin(), tables.end(), [](const PosTable& a, const PosTable& b) {
        if (a.busy != b.busy)
            return !a.busy;
        if (a.busy && a.lastUpdated.has_value() != b.lastUpdated.has_value())
            return a.lastUpdated.has_value();
        if (a.busy && a.lastUpdated && *a.lastUpdated != *b.lastUpdated)
            return *a.lastUpdated > *b.lastUpdated;
        return compareTableNames(a.tableName, b.tableName) < 0;
    });
    return tables;
}

// ------------------------------------------------------------------------------------ TableSearchField

TableSearchField::TableSearchField(std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_edit(new QLineEdit(this)),
      m_clear(new QToolButton(this)) {
    setObjectName(QStringLiteral("tableSearchField"));
    setFixedHeight(42);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);

    auto* icon = new QLabel(QStringLiteral("search"), this);
    icon->setFont(AppFonts::icons(20));
    icon->setObjectName(QStringLiteral("tableSearchIcon"));
    row->addWidget(icon);

    m_edit->setObjectName(QStringLiteral("tableSearchEdit"));
    m_edit->setPlaceholderText(QStringLiteral("Search table, order or dish"));
    m_edit->setFrame(false);
    m_edit->setFont(AppFonts::text(14));
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_edit, 1);

    m_clear->setObjectName(QStringLiteral("tableSearchClear"));
    m_clear->setText(QStringLiteral("close"));
    m_clear->setFont(AppFonts::icons(18));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setVisible(false);
    row->addWidget(m_clear);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        if (m_onChanged)
            m_onChanged(text);
    });
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_edit->clear();
        if (m_onChanged)
            m_onChanged(QString());
    });
    qApp->installEventFilter(this);
}

TableSearchField::~TableSearchField() {
    qApp->removeEventFilter(this);
}

QSize TableSearchField::sizeHint() const {
    return QSize(320, 42);
}

bool TableSearchField::eventFilter(QObject* watched, QEvent* event) {
    // A press anywhere else takes the typing focus away, so hardware keys reach the screen again.
    if (event->type() == QEvent::MouseButtonPress && m_edit->hasFocus()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != this && !isAncestorOf(widget))
            m_edit->clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void TableSearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColorsTheme& colors = AppColorsContext::colors(this);
    painter.setPen(QPen(colors.inputBorder, 1));
    painter.setBrush(colors.inputFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
