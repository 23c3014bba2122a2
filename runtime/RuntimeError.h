// The error object of the window runtime: a failure with a number and a description.
// Procedures that report failures (error boxes) read both; see engine/ErrorReports.h.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace runtime {

// Numbers of the failures our own runtime raises. Their values are ours.
enum class ErrorNumber : std::int32_t {
    InvalidArgument = 5,
    Overflow = 6,
    OutOfMemory = 7,
    OutOfRange = 9,
    Internal = 51,
    NoObject = 91,
    InvalidValue = 380,
    DuplicateKey = 35602,
    NoSuchKey = 35601,
};

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(std::int32_t number, std::string description)
        : std::runtime_error(description), m_number(number), m_description(std::move(description)) {}
    RuntimeError(ErrorNumber number, std::string description)
        : RuntimeError(static_cast<std::int32_t>(number), std::move(description)) {}

    std::int32_t Number() const noexcept { return m_number; }
    const std::string& Description() const noexcept { return m_description; }

private:
    std::int32_t m_number;
    std::string m_description;
};

}  // namespace runtime
