/*
 * Loads a shared library when it is first needed and has the given bind function resolve what it
 * wants from it. The names sit in one process-wide table behind a mutex. ensure() compares the
 * current name with the one it last bound, so a name swapped by ScopedLibraryName takes effect at
 * the next call.
 */
#include "platform/on_demand_library.h"

#include <utility>

namespace {

// The build passes the names it found beside the libraries it compiled against.
struct LibraryNames {
    QMutex mutex;
    LibraryName zip{QStringLiteral(KELVANE_ZIP_LIBRARY), KELVANE_ZIP_LIBRARY_VERSION};
    LibraryName crypto{QStringLiteral(KELVANE_CRYPTO_LIBRARY), KELVANE_CRYPTO_LIBRARY_VERSION};

    LibraryName& of(OnDemand which) { return which == OnDemand::zip ? zip : crypto; }
};

LibraryNames& names() {
    static LibraryNames current;
    return current;
}

} // namespace

LibraryName libraryName(OnDemand which) {
    QMutexLocker lock(&names().mutex);
    return names().of(which);
}

ScopedLibraryName::ScopedLibraryName(OnDemand which, LibraryName name) : m_which(which) {
    QMutexLocker lock(&names().mutex);
    m_previous = std::exchange(names().of(which), std::move(name));
}

// Puts back what the constructor found, so nested overrides of one library must end in reverse
// order.
ScopedLibraryName::~ScopedLibraryName() {
    QMutexLocker lock(&names().mutex);
    names().of(m_which) = std::move(m_previous);
}

OnDemandLibrary::OnDemandLibrary(OnDemand which, Bind bind) : m_which(which), m_bind(std::move(bind)) {}

bool OnDemandLibrary::ensure() {
    // Copied before m_mutex is taken, so the two locks are not held together here.
    const LibraryName name = libraryName(m_which);
    QMutexLocker lock(&m_mutex);
    if (m_bound == name)
        return true;
    // Cleared first and set again only after both load and bind succeed, so a failed attempt is
    // retried by the next call.
    m_bound.reset();
    QLibrary library(name.name, name.version);
    if (!library.load()) {
        m_error = library.errorString();
        return false;
    }
    // The library stays loaded for the rest of the run: QLibrary's destructor does not unload it.
    if (!m_bind(library)) {
        m_error = library.errorString();
        return false;
    }
    m_bound = name;
    m_error.clear();
    return true;
}

QString OnDemandLibrary::errorString() const {
    QMutexLocker lock(&m_mutex);
    return m_error;
}
