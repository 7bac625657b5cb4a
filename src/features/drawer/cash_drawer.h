#pragma once

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QWidget;

// Opens the cash drawer panel over the calling screen and completes when it closes. Until the panel
// exists this only refreshes what the drawer shows (the current shift).
QCoro::Task<> showCashDrawer(QWidget* context, ProviderContainer& container);
