#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>

class QVariantAnimation;

enum class ToastType { info, success, error };

// How long a toast stays: normal, extended for a warning the cashier must be able to read through, or
// brief for a plain acknowledgement ("Copied ...").
enum class ToastDuration { normal, extended, brief };

// One toast on screen: a dark pill near the bottom of the window with a glyph and the message. It
// takes no input, clicks go through to the screen below; but a closable one (a warning that stays
// long) shows a cross and closes at a press on it.
class ToastView : public QWidget {
    Q_OBJECT

public:
    ToastView(QWidget* layer, QString message, ToastType type, bool closable = false);

    const QString& message() const { return m_message; }
    // The lines the message is drawn in, as wide as the toast is now.
    QStringList shownLines() const;
    ToastType type() const { return m_type; }
    bool isClosable() const { return m_closable; }
    // The icon font's name of the glyph before the text.
    QString glyphName() const;
    bool isLeaving() const { return m_leaving; }
    // The pill itself, without the room around it for the shadow, in the layer's coordinates.
    QRect pillGeometry() const;

    // Plays the leave animation and then removes the toast.
    void animateOut();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSize pillSize() const;
    int closeRoom() const; // the cross and its gap, 0 when not closable
    void place();

    QPointer<QWidget> m_layer;
    QString m_message;
    ToastType m_type;
    bool m_closable;
    QVariantAnimation* m_controller;
    qreal m_t = 0; // 0 away, 1 in place
    bool m_leaving = false;
};

// Short messages at the bottom of the window, one at a time, in the toast layer of the route host
// that holds the context widget. A toast leaves 2600 ms (an extended one 8000 ms, or sooner when the
// cashier closes it) after the last call that showed or extended it; the same text again within
// 1800 ms only extends the toast that is up, any other text replaces it at once. A message is cut to
// its first kMaxChars characters. Never fails: a blank message, or a context outside any route host,
// shows nothing.
class AppToast {
public:
    AppToast() = delete;

    static constexpr int kNormalMs = 2600;
    static constexpr int kExtendedMs = 8000;
    static constexpr int kBriefMs = 2000;
    static constexpr qsizetype kMaxChars = 600;

    static void show(QWidget* context, const QString& message, ToastType type = ToastType::info,
                     ToastDuration duration = ToastDuration::normal);
    static void success(QWidget* context, const QString& message);
    static void error(QWidget* context, const QString& message,
                      ToastDuration duration = ToastDuration::normal);
    // A failed server call, worded by ServerRefusal::from: an error toast with its detail, or nothing
    // when the session was signed out (the root screen takes the till back to sign-in). Takes any
    // caught error: AppToast::problem(this, std::current_exception()).
    static void problem(QWidget* context, const std::exception_ptr& error);

    // Dismisses the toast when its time is up, by the app clock. The dismiss timer calls it; a test
    // calls it after moving the clock on.
    static void dismissIfDue();
    // Takes the toast away now, as the cross of a closable one does.
    static void close();

    // The toast that counts as on screen, or none (a leaving toast no longer counts).
    static ToastView* current();

    // A part of a screen that toasts must leave readable (a footer with its totals and buttons):
    // while it is shown, a toast across it sits above it instead.
    static void keepClear(QWidget* part);
};
