// unity-build: own unit (the campaign program links this library with a main of its own)
// The main of every test executable: runs the one test class named first on the command line (the
// rest goes to QtTest), or lists the classes when none is named.

#include "support/network_guard.h"
#include "support/test_main.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, kelvane_test::Runner>& registry() {
    static std::map<std::string, kelvane_test::Runner> classes;
    return classes;
}

} // namespace

bool kelvane_test::registerTestClass(const char* name, Runner run) {
    registry()[name] = run;
    return true;
}

void kelvane_test::drainEventLoop() {
    for (int pass = 0; pass < 20 && QCoreApplication::instance(); ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {

// A class that tried to leave the machine fails, whatever its own checks said.
int withNetworkVerdict(int result) {
    const std::vector<std::string> refused = kelvane_test::refusedNetworkUse();
    if (refused.empty())
        return result;
    std::fprintf(stderr, "FAIL! this test tried to leave the machine %zu time(s); first: %s\n",
                 refused.size(), refused.front().c_str());
    return result != 0 ? result : 1;
}

} // namespace

int main(int argc, char** argv) {
    kelvane_test::guardNetwork();
    const auto& classes = registry();
    const auto only = classes.size() == 1 ? classes.begin() : classes.end();
    const auto named = argc > 1 ? classes.find(argv[1]) : classes.end();
    if (named == classes.end() && only == classes.end()) {
        std::fprintf(stderr, "Name one test class:\n");
        for (const auto& entry : classes)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    if (named == classes.end())
        return withNetworkVerdict(only->second(argc, argv));
    // The class name is ours, not QtTest's.
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    rest.push_back(nullptr);
    return withNetworkVerdict(named->second(int(rest.size() - 1), rest.data()));
}
