#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvella {

// One SQL cell or parameter: NULL, integer, real or text.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using Params = std::vector<Value>;

// Convenience for optional parameters: nothing becomes NULL.
Value value_or_null(const std::optional<std::string>& text);

// A result row, readable by column position and by column name.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

    std::size_t size() const { return values_.size(); }
    const std::vector<std::string>& columns() const { return *columns_; }
    const Value& operator[](std::size_t index) const { return values_.at(index); }
    const Value& operator[](std::string_view column) const;

    bool is_null(std::string_view column) const;
    // Text of a cell: NULL gives "", numbers give their decimal form.
    std::string text(std::string_view column) const;
    std::optional<std::string> opt_text(std::string_view column) const;
    // Integer of a cell: NULL gives 0.
    std::int64_t integer(std::string_view column) const;
    double real(std::string_view column) const;

private:
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<Value> values_;
};

std::string value_to_text(const Value& v);

}  // namespace korvella
