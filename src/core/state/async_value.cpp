/*
 * Turns a stored exception into text by rethrowing it, as an exception_ptr cannot be inspected
 * directly; null gives a null string.
 */
#include "core/state/async_value.h"

QString describeException(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
