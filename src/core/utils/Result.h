// A value or an error text: how code inside the core reports a failure without throwing.
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace mirelo {

struct Error {
    QString message;
    int code = 0; // the kind of failure, where a caller needs one (an HTTP status)
};

template<typename T> class Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only after ok(): the value is read without a check that could throw.
    const T &value() const & {
        Q_ASSERT(ok());
        return *std::get_if<0>(&m_data);
    }
    T &value() & {
        Q_ASSERT(ok());
        return *std::get_if<0>(&m_data);
    }
    T &&value() && {
        Q_ASSERT(ok());
        return std::move(*std::get_if<0>(&m_data));
    }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }
    QString error() const { return ok() ? QString() : std::get_if<1>(&m_data)->message; }
    int errorCode() const { return ok() ? 0 : std::get_if<1>(&m_data)->code; }

private:
    std::variant<T, Error> m_data;
};

template<> class Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error.message)) {}
    // The presence of a message decides, not its text: makeError(QString()) still gives a failed
    // result, so an empty error() does not prove success.
    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_error.value_or(QString()); }

private:
    std::optional<QString> m_error;
};

inline Error makeError(QString message) {
    return Error{std::move(message)};
}

inline Error makeError(int code, QString message) {
    return Error{std::move(message), code};
}

} // namespace mirelo
