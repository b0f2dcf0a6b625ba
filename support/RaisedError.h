// The one error type the program raises: a number, the source that raised
// it ("CSocketMaster.Connect") and a description. Socket-library errors
// keep their Windows Sockets numbers; the engine's own are 400xx.
#pragma once

#include <stdexcept>
#include <string>

class RaisedError : public std::runtime_error {
public:
    RaisedError(long number, std::wstring source, std::wstring description)
        : std::runtime_error("raised error " + std::to_string(number)),
          m_number(number), m_source(std::move(source)), m_description(std::move(description)) {}

    long Number() const noexcept { return m_number; }
    const std::wstring& Source() const noexcept { return m_source; }
    const std::wstring& Description() const noexcept { return m_description; }

private:
    long m_number;
    std::wstring m_source;
    std::wstring m_description;
};

// Error numbers of the language runtime that the shared types raise.
namespace RuntimeError {
constexpr long InvalidCall = 5;       // "Invalid procedure call or argument"
constexpr long Overflow = 6;          // "Overflow"
constexpr long SubscriptRange = 9;    // "Subscript out of range"
constexpr long TypeMismatch = 13;     // "Type mismatch"
constexpr long DuplicateKey = 457;    // "This key is already associated with an element of this collection"
}
