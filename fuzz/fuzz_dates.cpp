// The date parsers of stored and typed dates: they agree with each other, a date they accept
// reads back the same in its stored form, and date arithmetic goes there and back.
#include <cstdlib>
#include <stdexcept>

#include "data/stored_date.h"
#include "domain/common.h"
#include "fuzz_support.h"

using namespace korvella;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int days = static_cast<std::int8_t>(data[0]) * 256 + data[1];
    const std::string text(fuzz::as_text(data + 2, size - 2));

    const auto read = read_stored_date(text);
    bool parsed = true;
    try {
        const QDate date = parse_date(text);
        if (!read || date != *read) std::abort();
    } catch (const std::invalid_argument&) {
        parsed = false;
    }
    if (parsed != read.has_value()) std::abort();
    if (!read) return 0;

    const std::string iso = stored_form(text);
    if (iso != format_stored_date(*read) || read_stored_date(iso) != read) std::abort();
    try {
        const std::string later = add_days(iso, days);
        if (add_days(later, -days) != iso) std::abort();
    } catch (const std::invalid_argument&) {
        // a result outside four-digit years has no stored form
    }
    return 0;
}
