#pragma once

#include <stdexcept>

// Thrown by a strict record reader when a field holds a value of the wrong JSON type.
class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
