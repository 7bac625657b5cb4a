// The headers most tests include, compiled once (KELVANE_PCH).
#include "pch_library.h"

#include <QSignalSpy>
#include <QTest>

#include "support/test_main.h"
