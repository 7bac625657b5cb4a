/*
 * Draws a window's caption buttons and its drag surface, and turns clicks and drags into
 * WindowControl calls. A click only asks the window to change; the window's signals then set the
 * maximised and full-screen flags, and refresh makes the buttons match them. The drag surface
 * waits until the pointer has moved far enough before it hands the move to the window. Both
 * widgets hold the window through a QPointer and test it before each use, so they may outlive it.
 */
#include "core/reusable_widget/window_chrome.h"

#include "core/reusable_widget/painted_button.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_theme_scope.h"
#include "core/window/window_control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

namespace {

constexpr int kButtonWidth = 46;
// Used in place of the theme's hover colour, so the close button looks the same under the pointer
// in every theme.
const QColor kCloseHover = QColor::fromRgba(0xFFC42B1C);

// One caption button: an icon-font glyph (its name is the button's text) and a hover background. The
// keyboard never reaches it: the window's own keys do its work.
class CaptionButton : public PaintedButton {
public:
    CaptionButton(const QString& name, const QString& glyph, const QString& tooltip, int glyphSize,
                  int height, bool isClose, std::function<void()> action, QWidget* parent)
        : PaintedButton(parent), m_glyphSize(glyphSize), m_isClose(isClose) {
        setObjectName(name);
        setText(glyph);
        setToolTip(tooltip);
        // The text is an icon name such as crop_square, so the tool tip is what a screen reader
        // should announce.
        setAccessibleName(tooltip);
        setFixedSize(kButtonWidth, height);
        setFocusPolicy(Qt::NoFocus);
        setOnTap(std::move(action));
    }

    void setGlyph(const QString& glyph, const QString& tooltip, int glyphSize) {
        setText(glyph);
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        m_glyphSize = glyphSize;
        // The base class knows nothing of the glyph size, so the repaint is asked for here.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up at each paint and not stored, so a repaint is enough to pick up other colours.
        const AppColorsTheme& colors = AppColorsContext::colors(this);
        QPainter painter(this);
        QColor glyph = colors.textSecondary;
        if (isHovered()) {
            painter.fillRect(rect(), m_isClose ? kCloseHover : colors.hover);
            if (m_isClose)
                glyph = Qt::white;
        }
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The text has to be drawn in the icon font; in an ordinary one the word itself would
        // appear.
        painter.setFont(AppFonts::icons(m_glyphSize));
        painter.setPen(glyph);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    int m_glyphSize;
    bool m_isClose;
};

struct Glyph {
    const char* name;
    const char* tooltip;
    int size;
};

constexpr Glyph kMinimise{"remove", "Minimise", 16};
constexpr Glyph kMaximise{"crop_square", "Maximise", 15};
constexpr Glyph kRestore{"filter_none", "Restore", 13};
constexpr Glyph kClose{"close", "Close", 16};

} // namespace

// Shared by the maximise button and the double click on the drag area. It sets no flag:
// WindowButtons learns the outcome from the window's signals.
void toggleMaximise(WindowControl& window) {
    if (window.isMaximised())
        window.unmaximise();
    else
        window.maximise();
}

// --------------------------------------------------------------------------------------- WindowButtons

WindowButtons::WindowButtons(WindowControl& window, int height, QWidget* parent)
    : QWidget(parent), m_window(&window) {
    setObjectName(QStringLiteral("windowButtons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Each button becomes a child of the row and is placed to the right of the one made before it.
    auto make = [&](const char* name, const Glyph& glyph, bool isClose, std::function<void()> action) {
        auto* button = new CaptionButton(QString::fromLatin1(name), QString::fromLatin1(glyph.name),
                                         QString::fromLatin1(glyph.tooltip), glyph.size, height, isClose,
                                         std::move(action), this);
        row->addWidget(button);
        return button;
    };
    m_minimise = make("minimiseButton", kMinimise, false, [this] {
        if (m_window)
            m_window->minimise();
    });
    m_maximise = make("maximiseButton", kMaximise, false, [this] { toggleMaximise(); });
    // With the close guard on this raises the window's close event instead of closing it.
    m_close = make("closeButton", kClose, true, [this] {
        if (m_window)
            m_window->close();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Passing this as the context ends the connections with the row, so the lambdas never run on a
    // destroyed one.
    connect(&window, &WindowControl::maximised, this, [this] {
        m_maximised = true;
        refresh();
    });
    connect(&window, &WindowControl::unmaximised, this, [this] {
        m_maximised = false;
        refresh();
    });
    connect(&window, &WindowControl::enteredFullScreen, this, [this] {
        m_fullScreen = true;
        refresh();
    });
    connect(&window, &WindowControl::leftFullScreen, this, [this] {
        m_fullScreen = false;
        refresh();
    });
    // The signals report changes only, so the state at the start is read from the window. refresh
    // uses all three buttons and must come after they are made.
    m_maximised = window.isMaximised();
    m_fullScreen = window.isFullScreen();
    refresh();
}

// Hides the free function of the same name, which is why the call inside needs the leading ::.
void WindowButtons::toggleMaximise() {
    if (m_window)
        ::toggleMaximise(*m_window);
}

void WindowButtons::refresh() {
    const Glyph& look = m_maximised ? kRestore : kMaximise;
    // The cast holds because make creates nothing but CaptionButton. The header knows the buttons
    // only as QAbstractButton, since their class is local here.
    static_cast<CaptionButton*>(m_maximise)
        ->setGlyph(QString::fromLatin1(look.name), QString::fromLatin1(look.tooltip), look.size);
    // In full screen the row is an empty box of no size.
    for (QAbstractButton* button : {m_minimise, m_maximise, m_close})
        button->setVisible(!m_fullScreen);
    // Hiding or showing the buttons changes the size hint, and the fixed size policy follows it,
    // so the parent layout has to ask again.
    updateGeometry();
}

// -------------------------------------------------------------------------------------- WindowDragArea

WindowDragArea::WindowDragArea(WindowControl& window, QWidget* child, QWidget* parent)
    : QWidget(parent), m_window(&window), m_child(child) {
    setObjectName(QStringLiteral("windowDragArea"));
    // Without a child the area has no layout but can still be dragged.
    if (child) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(child);
    }
}

void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressAt = event->position().toPoint();
    // An accepted press keeps the following moves and the release coming to this widget and not to
    // its parent.
    event->accept();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent* event) {
    // The flag could outlast a release that never arrived, so the buttons held now are checked
    // too.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Small movements stay a click. With a drag distance of 10, a move of 6 across and 3 down (9)
    // waits, and 6 across and 4 down starts the drag.
    if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // One press starts at most one drag. The flag is cleared now because the release may go to the
    // window system once it moves the window.
    m_pressed = false;
    event->accept();
    if (!m_window)
        return;
    // A maximised window is restored first, so that it moves at its normal size.
    if (m_window->isMaximised())
        m_window->unmaximise();
    m_window->startDragging();
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent* event) {
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt sends the double click in place of a second press. With the flag clear, moving before the
    // release does not drag the window that was just toggled.
    m_pressed = false;
    event->accept();
    if (m_window)
        ::toggleMaximise(*m_window);
}
