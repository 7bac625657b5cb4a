// ctest-label: widget
// A till that ends before it is built (an error between the boot shape and the build) must end
// cleanly: what it began ahead is over before the application goes. Its own process, so that the
// application does go right after it.
#include "app/pos_app.h"
#include "core/theme/app_fonts.h"
#include "platform/memory_preference_store.h"
#include "platform/memory_secure_store.h"
#include "platform/platform.h"
#include "support/busy_pool.h"
#include "support/fake_window_control.h"
#include "support/network_guard.h"

#include "support/test_main.h"
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QTest>

class TestPosAppEndsEarly : public QObject {
    Q_OBJECT

private slots:
    void endsBeforeItIsBuilt();
};

void TestPosAppEndsEarly::endsBeforeItIsBuilt() {
    kelvane_test::NoServerHosts noServer;
    QTemporaryDir data;
    Platform fake;
    fake.localAppDataFolder = [&data] { return data.path(); };
    fake.preferenceStore = std::make_shared<MemoryPreferenceStore>();
    fake.secureStore = std::make_shared<MemorySecureStore>();
    ScopedPlatform platform(std::move(fake));

    // The pool busy while the till starts: the fonts only begin as it ends.
    kelvane_test::BusyPool pool;
    {
        PosApp::Options options;
        options.windowControl = [](QWidget*) { return std::make_unique<FakeWindowControl>(); };
        PosApp app(std::move(options));
        app.showBootShape();
        pool.release();
    }
    // Gone, and its fonts are all there: nothing is left to register while the application ends.
    QStringList bundled;
    for (int id = 0; id < 6; ++id)
        bundled += QFontDatabase::applicationFontFamilies(id);
    QCOMPARE(bundled.count(AppFonts::kTextFamily), 5);
    QCOMPARE(bundled.count(AppFonts::kIconFamily), 1);
}

KELVANE_TEST_MAIN(TestPosAppEndsEarly)
#include "test_pos_app_ends_early.moc"
