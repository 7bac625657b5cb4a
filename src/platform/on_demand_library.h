#pragma once

#include <QLibrary>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// The libraries that one feature alone needs. They are not linked: the feature loads its library
// when it first runs, so start-up does not map it and bind its symbols.
enum class OnDemand { zip, crypto };

// How a library is found at run time, in QLibrary's terms: its base name ("zip" for libzip.so.4 and
// zip.dll) and, where the system puts it in the file name, the major version of its interface.
struct LibraryName {
    QString name;
    int version = -1;
    bool operator==(const LibraryName&) const = default;
};

// The name a library is loaded by: the one the build found, unless a ScopedLibraryName is in place.
LibraryName libraryName(OnDemand which);

// Loads a library by another name for the life of the object (tests: a library that is missing).
class ScopedLibraryName {
public:
    ScopedLibraryName(OnDemand which, LibraryName name);
    ~ScopedLibraryName();
    ScopedLibraryName(const ScopedLibraryName&) = delete;
    ScopedLibraryName& operator=(const ScopedLibraryName&) = delete;

private:
    OnDemand m_which;
    LibraryName m_previous;
};

// One such library and the functions a feature takes from it. Usable from any thread.
class OnDemandLibrary {
public:
    // Takes every function the feature needs from the loaded library; false when one is missing.
    using Bind = std::function<bool(QLibrary& library)>;
    OnDemandLibrary(OnDemand which, Bind bind);

    // True once the library is loaded and bound. After a failure, or under another name, it is
    // loaded again at the next call.
    bool ensure();
    // Why the last ensure() failed.
    QString errorString() const;

    // One function, typed as the library's header declares it.
    template <typename Function> static bool take(QLibrary& library, const char* symbol, Function& function) {
        function = reinterpret_cast<Function>(library.resolve(symbol));
        return function != nullptr;
    }

private:
    OnDemand m_which;
    Bind m_bind;
    mutable QMutex m_mutex;
    std::optional<LibraryName> m_bound;
    QString m_error;
};
