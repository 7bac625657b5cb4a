#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The pages the tables screen and its session panel switch between while they load, fail or have
// nothing to show, built one way for both.

// A secondary text in the middle of the page.
QWidget* messagePage(const QString& name, const QString& textName, const QString& text, QWidget* parent);
// A spinner in the middle of the page.
QWidget* loadingPage(const QString& name, int spinnerSize, int spinnerStroke, QWidget* parent);
// What failed, with "Try again" under it; the caller connects the button it gets back.
QWidget* failedPage(const QString& name, const QString& textName, const QString& text, int textSize,
                    const QString& retryName, QWidget* parent, QPushButton** retry);
