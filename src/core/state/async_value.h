#pragma once

#include <QString>

#include <concepts>
#include <exception>
#include <memory>
#include <stdexcept>

// Text for an error caught as std::exception_ptr: what() of a std::exception, otherwise "Unknown error".
QString describeException(const std::exception_ptr& error);

// The state of an asynchronous provider: loading, data or error. A reload keeps the previous value, so
// isLoading() and hasValue() can both be true; a failed reload keeps it too (hasError() and hasValue()).
// The value is shared, never copied: copying an AsyncValue is cheap whatever T is.
template <class T> class AsyncValue {
public:
    using Value = T;

    AsyncValue() = default; // loading, no value

    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue v;
        v.value_ = std::make_shared<const T>(std::move(value));
        v.loading_ = false;
        return v;
    }
    static AsyncValue data(std::shared_ptr<const T> value) {
        AsyncValue v;
        v.value_ = std::move(value);
        v.loading_ = false;
        return v;
    }
    static AsyncValue failed(std::exception_ptr error) {
        QString message = describeException(error);
        return failed(std::move(error), std::move(message));
    }
    static AsyncValue failed(std::exception_ptr error, QString message) {
        AsyncValue v;
        v.error_ = std::move(error);
        v.errorMessage_ = std::move(message);
        v.loading_ = false;
        return v;
    }

    bool isLoading() const { return loading_; }
    bool hasValue() const { return value_ != nullptr; }
    bool hasError() const { return error_ != nullptr; }

    // The value, also while reloading or after a failed reload. Without one it rethrows the error, or
    // throws std::logic_error while the first load runs.
    const T& value() const {
        if (value_)
            return *value_;
        if (error_)
            std::rethrow_exception(error_);
        throw std::logic_error("AsyncValue has no value yet");
    }
    const T* valueOrNull() const { return value_.get(); }
    const std::shared_ptr<const T>& sharedValue() const { return value_; }

    std::exception_ptr error() const { return error_; }
    const QString& errorMessage() const { return errorMessage_; }

    // Loading again, keeping the value (and dropping an error).
    AsyncValue asLoading() const {
        AsyncValue v;
        v.value_ = value_;
        return v;
    }

    // This state, carrying previous's value when it has none of its own (a load or a failure after data).
    AsyncValue withPrevious(const AsyncValue& previous) const {
        AsyncValue v = *this;
        if (!v.value_)
            v.value_ = previous.value_;
        return v;
    }

    friend bool operator==(const AsyncValue& a, const AsyncValue& b) {
        if (a.loading_ != b.loading_ || a.error_ != b.error_)
            return false;
        if (a.value_ == b.value_)
            return true;
        if (!a.value_ || !b.value_)
            return false;
        if constexpr (std::equality_comparable<T>)
            return *a.value_ == *b.value_;
        else
            return false;
    }

private:
    std::shared_ptr<const T> value_;
    std::exception_ptr error_;
    QString errorMessage_;
    bool loading_ = true;
};
