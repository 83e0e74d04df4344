/*
 * Reads cells of a result row by column name and converts them to the type asked for. The typed
 * readers go through the name lookup, so a misspelt column throws instead of passing for NULL.
 */
#include "data/value.h"

#include <charconv>
#include <stdexcept>

namespace korvella {

Value value_or_null(const std::optional<std::string>& text) {
    if (text) return *text;
    return nullptr;
}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const Value& Row::operator[](std::string_view column) const {
    // A linear search; when two columns share a name, the first one wins.
    for (std::size_t i = 0; i < columns_->size(); ++i)
        if ((*columns_)[i] == column) return values_[i];
    throw std::out_of_range("No column " + std::string(column));
}

bool Row::is_null(std::string_view column) const {
    return std::holds_alternative<std::nullptr_t>((*this)[column]);
}

std::string value_to_text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // Gives the shortest text that reads back as the same double, independent of locale: 0.1
        // stays "0.1" and 2.0 becomes "2".
        auto res = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, res.ptr);
    }
    return {};
}

std::string Row::text(std::string_view column) const { return value_to_text((*this)[column]); }

std::optional<std::string> Row::opt_text(std::string_view column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::int64_t Row::integer(std::string_view column) const {
    const Value& v = (*this)[column];
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    // The cast drops the fraction, so 2.9 gives 2.
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::int64_t out = 0;
        // Reads the leading number and ignores the rest: "12abc" gives 12, while text with no
        // number at the start leaves 0.
        std::from_chars(s->data(), s->data() + s->size(), out);
        return out;
    }
    return 0;
}

double Row::real(std::string_view column) const {
    const Value& v = (*this)[column];
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        double out = 0;
        std::from_chars(s->data(), s->data() + s->size(), out);
        return out;
    }
    return 0.0;
}

}  // namespace korvella
