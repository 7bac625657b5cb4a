#pragma once

#include "core/state/provider.h"
#include "features/pos/order/model/pos_mode.h"

#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QLineEdit;

// Each mode's search field as the keyboard-focus target, twin of searchControllerProvider: the shell
// moves the focus into the box of the current mode. None while the mode has no box on screen.
extern const ProviderFamily<StateProvider<QPointer<QWidget>>, PosMode> searchFieldFocusProvider;

// A search field bound to one mode: a search icon, the field with its hint and, while it holds text,
// a clear button. Once it is on screen it publishes its field for the shell's type-to-search; a box
// built later for the same mode takes over, and a box that goes leaves the other one's alone.
class PosSearchBox : public QWidget {
    Q_OBJECT

public:
    PosSearchBox(ProviderContainer& container, PosMode mode, const QString& hint,
                 std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    ~PosSearchBox() override;

    // Reads the icon theme behind the clear button, which the first search box built would read.
    static void warmUp();

    QLineEdit* field() const { return m_field; }
    PosMode mode() const { return m_mode; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void publish();

    ProviderContainer* m_container;
    PosMode m_mode;
    QLineEdit* m_field;
    void drawFace(QPainter& p, const QColor& border);

    QStaticText m_icon; // shaped once: the box repaints with every keystroke
    // The box as last drawn, for the colours it was drawn in: a keystroke copies it.
    QPixmap m_face;
    std::array<QRgb, 4> m_faceColors{};
    std::function<void(const QString&)> m_onChanged;
    bool m_published = false;
    bool m_publishQueued = false;
};
