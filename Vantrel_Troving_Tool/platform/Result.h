#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vtt {

// A failure value: the domain it comes from, a code within that domain, a
// description for people and further details.
struct Error {
    QString domain;
    int code = 0;
    QString description;
    QVariantMap userInfo;

    bool operator==(const Error &other) const
    {
        return domain == other.domain && code == other.code;
    }
};

// The outcome of an operation that can fail: a value of T or an error of E.
template <typename T, typename E = Error>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return m_value.index() == 0; }
    bool isFailure() const { return m_value.index() == 1; }
    explicit operator bool() const { return isSuccess(); }

    const T &value() const & { return std::get<0>(m_value); }
    T &value() & { return std::get<0>(m_value); }
    T &&value() && { return std::get<0>(std::move(m_value)); }
    const E &error() const { return std::get<1>(m_value); }

    T valueOr(T fallback) const { return isSuccess() ? value() : std::move(fallback); }
    std::optional<T> optional() const { return isSuccess() ? std::optional<T>(value()) : std::nullopt; }

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> i, V &&v) : m_value(i, std::forward<V>(v)) {}
    std::variant<T, E> m_value;
};

// Result without a value: success or an error of E.
template <typename E>
class Result<void, E> {
public:
    static Result success() { return Result(); }
    static Result failure(E error) { Result r; r.m_error = std::move(error); return r; }

    bool isSuccess() const { return !m_error.has_value(); }
    bool isFailure() const { return m_error.has_value(); }
    explicit operator bool() const { return isSuccess(); }
    const E &error() const { return *m_error; }

private:
    Result() = default;
    std::optional<E> m_error;
};

} // namespace vtt
