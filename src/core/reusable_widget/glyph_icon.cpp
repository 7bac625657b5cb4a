/*
 * Makes a QIcon out of a glyph name by drawing that name as text in the icon font. The engine
 * keeps a guarded pointer to the button and reads the ink from its palette while painting, so no
 * coloured picture is stored that would have to be rebuilt.
 */
#include "core/reusable_widget/glyph_icon.h"

#include "core/theme/app_fonts.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace {

class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(const QString& name, QWidget* owner) : m_name(name), m_owner(owner) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        // An icon can be copied and outlive its button; the QPointer is then null and the glyph
        // falls back to black.
        const QColor ink =
            m_owner ? m_owner->palette().color(group, QPalette::ButtonText) : QColor(Qt::black);
        painter->save();
        painter->setPen(ink);
        painter->setFont(AppFonts::icons(rect.height()));
        painter->drawText(rect, Qt::AlignCenter, m_name);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new pixmap starts with undefined content, so it is cleared before the glyph is drawn.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }
    QIconEngine* clone() const override { return new GlyphIconEngine(m_name, m_owner); }
    QString iconName() override { return m_name; }

private:
    QString m_name;
    QPointer<QWidget> m_owner;
};

} // namespace

void setButtonGlyph(QAbstractButton* button, const QString& iconName, int size) {
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    button->setIcon(QIcon(new GlyphIconEngine(iconName, button)));
    button->setIconSize(QSize(size, size));
    button->setProperty("glyph", iconName);
}
