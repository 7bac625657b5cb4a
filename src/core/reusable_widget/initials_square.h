#pragma once

#include <QString>
#include <QWidget>

// The rounded square in front of an account: its initials, or a person glyph when there is none.
class InitialsSquare : public QWidget {
    Q_OBJECT

public:
    InitialsSquare(int size, QWidget* parent = nullptr);

    // Empty shows the person glyph.
    void setInitials(const QString& initials);
    const QString& initials() const { return m_initials; }
    bool showsPersonIcon() const { return m_initials.isEmpty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_initials;
};
