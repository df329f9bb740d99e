/*
 * Carries out conversion, arithmetic, ordering and printing for the tagged cells, plus the
 * calendar arithmetic behind DateTime values. Operators reduce both operands to a small tagged
 * number, pick a result kind from the two tags and build a new cell; ordering uses the same
 * reduction once Null, Empty and pure text pairs are settled. Text reaches the number path through
 * one parser, so a numeric text acts alike in sums, comparisons and conversions. Long texts are
 * reference-counted blocks made by textRoom and given back by freeText. DateTime printing goes
 * through the day-count functions at the end.
 */
#include "platform/Variant.h"

#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace {

// The forms an operand can take once reduced. Empty and Boolean become Integer, and a numeric text
// takes the kind its content parses to.
enum class NumKind { Integer, Int64, Currency, Double, DateTime };

// Only the member that belongs to the kind carries the value; the other stays 0. Read i directly
// just after checking the kind, because a Currency of 1.5 holds 15000 there.
struct Number {
    NumKind kind;
    int64_t i = 0;     // Integer, Int64, Currency (scaled)
    double d = 0;      // Double, DateTime
    // A whole number beyond 2^53 may lose its low digits here, which is why whole pairs are
    // computed and compared through i instead.
    double asDouble() const
    {
        switch (kind) {
        case NumKind::Integer:
        case NumKind::Int64: return static_cast<double>(i);
        case NumKind::Currency: return static_cast<double>(i) / 10000.0;
        default: return d;
        }
    }
};

// Accepts a text only if the whole of it, less surrounding spaces, is a number: "12abc" fails, and
// so does "+5", since from_chars takes no plus sign. On failure out is left as it was.
bool parseNumber(std::string_view text, Number& out)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    // A blank text is not a number, unlike an Empty cell, which toNumber turns into 0.
    if (b == e) return false;
    const char* first = text.data() + b;
    const char* last = text.data() + e;
    int64_t i = 0;
    auto r = std::from_chars(first, last, i);
    // Integers are tried first so that 64-bit values stay exact. A decimal stops before last and a
    // value too large for int64_t reports an error; both go on to the double attempt.
    if (r.ec == std::errc() && r.ptr == last) {
        out = {i >= INT_MIN && i <= INT_MAX ? NumKind::Integer : NumKind::Int64, i, 0};
        return true;
    }
    // The view cannot be written to, so commas become dots in a copy: "1,5" reads as 1.5, while
    // "1.234,5" becomes "1.234.5" and is refused.
    std::string normalised(first, last);
    for (char& c : normalised)
        if (c == ',') c = '.';
    double d = 0;
    auto rd = std::from_chars(normalised.data(), normalised.data() + normalised.size(), d);
    if (rd.ec == std::errc() && rd.ptr == normalised.data() + normalised.size()) {
        out = {NumKind::Double, 0, d};
        return true;
    }
    return false;
}

Number toNumber(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty: return {NumKind::Integer, 0, 0};
    case VarType::Integer: return {NumKind::Integer, v.toInt64(), 0};
    // True is stored as 1 but counts as -1 in arithmetic, so True + True gives -2.
    case VarType::Boolean: return {NumKind::Integer, v.toBool() ? -1 : 0, 0};
    case VarType::Int64: return {NumKind::Int64, v.toInt64(), 0};
    case VarType::Currency: return {NumKind::Currency, v.currencyScaled(), 0};
    case VarType::Double: return {NumKind::Double, 0, v.toDouble()};
    case VarType::DateTime: return {NumKind::DateTime, 0, v.toDouble()};
    case VarType::String: {
        Number n{NumKind::Integer};
        if (!parseNumber(v.textView(), n))
            throw VariantError("Could not convert variant of type (String) into type (Double): \"" + v.toString() + "\"");
        return n;
    }
    case VarType::Null: break;
    }
    throw VariantError("Invalid variant operation");
}

// Whole results are typed by size, not by the kind passed in: Int64 3000000000 minus 2999999999
// comes back as Integer 1.
Variant fromNumber(const Number& n)
{
    switch (n.kind) {
    case NumKind::Integer:
    case NumKind::Int64:
        if (n.i >= INT_MIN && n.i <= INT_MAX) return Variant(static_cast<int>(n.i));
        return Variant::fromInt64(n.i);
    case NumKind::Currency: return Variant::fromCurrency(n.i);
    case NumKind::Double: return Variant(n.d);
    case NumKind::DateTime: return Variant::fromDateTime(n.d);
    }
    return {};
}

// Division is absent because operator/ has its own rules and gives a Double for numeric operands.
enum class Op { Add, Sub, Mul };

// Exact while the result fits 64 bits; past that it becomes a Double instead of wrapping or
// throwing.
Variant integerArithmetic(Op op, int64_t a, int64_t b)
{
    int64_t r = 0;
    bool overflow = false;
    switch (op) {
    case Op::Add: overflow = __builtin_add_overflow(a, b, &r); break;
    case Op::Sub: overflow = __builtin_sub_overflow(a, b, &r); break;
    case Op::Mul: overflow = __builtin_mul_overflow(a, b, &r); break;
    }
    // After an overflow r holds the wrapped value, so the result is worked out again from the
    // operands.
    if (overflow) {
        double da = static_cast<double>(a), db = static_cast<double>(b);
        return Variant(op == Op::Add ? da + db : op == Op::Sub ? da - db : da * db);
    }
    return fromNumber({NumKind::Int64, r, 0});
}

double doubleArithmetic(Op op, double a, double b)
{
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    }
    return 0;
}

// The order of the tests is the rule set: Null, two Empties, text joining, then the numeric kinds
// from DateTime through Double and Currency down to whole numbers.
Variant arithmetic(Op op, const Variant& a, const Variant& b)
{
    // Two whole numbers, the counters' case, without the general rules below (which end the same).
    if (a.isWholeNumber() && b.isWholeNumber()) return integerArithmetic(op, a.wholeNumber(), b.wholeNumber());
    if (a.isNull() || b.isNull()) return Variant::null();
    // Must come before the text rule, which would turn Empty + Empty into an empty String cell.
    if (a.isEmpty() && b.isEmpty()) return {};
    // Only addition joins texts: "12" + "3" is "123", but "12" - "3" is 9. A text plus a number is
    // a sum, so "5" + 3 is 8.
    if (op == Op::Add && (a.isText() || a.isEmpty()) && (b.isText() || b.isEmpty()))
        return Variant(a.toString() + b.toString());

    const Number x = toNumber(a);
    const Number y = toNumber(b);
    const bool dateA = x.kind == NumKind::DateTime, dateB = y.kind == NumKind::DateTime;
    if (dateA || dateB) {
        const double r = doubleArithmetic(op, x.asDouble(), y.asDouble());
        // The distance between two dates is a plain number of days, and a product is no date
        // either. Other sums and differences with a date stay dates.
        if (op == Op::Mul || (op == Op::Sub && dateA && dateB)) return Variant(r);
        return Variant::fromDateTime(r);
    }
    if (x.kind == NumKind::Double || y.kind == NumKind::Double)
        return Variant(doubleArithmetic(op, x.asDouble(), y.asDouble()));
    if (x.kind == NumKind::Currency || y.kind == NumKind::Currency) {
        // Brings a whole number to the Currency scale before adding: 1.5 + 2 is 15000 + 20000 =
        // 35000, which is 3.5.
        const auto scaled = [](const Number& n) { return n.kind == NumKind::Currency ? n.i : n.i * 10000; };
        // Multiplying two scaled values would apply the factor 10000 twice, so the product is
        // taken unscaled and scaled once afterwards.
        if (op == Op::Mul) {
            const double r = x.asDouble() * y.asDouble();
            return Variant::currencyFromDouble(r);
        }
        const int64_t r = op == Op::Add ? scaled(x) + scaled(y) : scaled(x) - scaled(y);
        return Variant::fromCurrency(r);
    }
    return integerArithmetic(op, x.i, y.i);
}

bool numericLike(const Variant& v)
{
    return v.isNumeric() || v.type() == VarType::Boolean;
}

}  // namespace

// 2.5 gives 2 and 3.5 gives 4. The rounded value must fit int64_t for the cast to be defined;
// otherToInt64 checks that beforehand.
int64_t roundHalfEven(double v)
{
    return static_cast<int64_t>(std::nearbyint(v));  // the default rounding mode is to nearest, ties to even
}

void Variant::freeText(TextRep* r) noexcept
{
    // Only the holder that takes the count from 1 to 0 goes on to free. The acquire-release order
    // makes other threads' earlier use of the text complete before the memory goes.
    if (r->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The block came from raw operator new with the header placed into it, so it is taken down in
    // the same two steps.
    r->~TextRep();
    ::operator delete(r);
}

void Variant::setText(std::string_view text)
{
    char* room = textRoom(text.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (!text.empty()) std::memcpy(room, text.data(), text.size());
}

// Overwrites the cell without releasing anything, so it must not be called on a cell that holds a
// heap text. No terminator is added; the size alone marks the end.
char* Variant::textRoom(size_t size)
{
    setType(VarType::String);
    if (size <= kInlineCapacity) {
        raw_[kSizeByte] = static_cast<unsigned char>(size);
        return reinterpret_cast<char*>(raw_ + kInlineText);
    }
    // From 15 bytes on, header and text share one block, whose count starts at 1 for this cell.
    void* storage = ::operator new(sizeof(TextRep) + size);
    TextRep* r = new (storage) TextRep{{1}, size};
    // 0xFF cannot be mistaken for an inline size, as those end at 14. It is set only after the
    // allocation succeeded, so a throw leaves a fresh cell without a bad pointer.
    raw_[kSizeByte] = kHeapText;
    std::memcpy(raw_ + kPayload, &r, sizeof r);
    return r->bytes();
}

Variant Variant::null()
{
    Variant v;
    v.setType(VarType::Null);
    return v;
}

// Keeps the Int64 type even for a small value, whereas arithmetic results are narrowed to Integer
// when they fit.
Variant Variant::fromInt64(int64_t i)
{
    Variant v;
    v.setInt(VarType::Int64, i);
    return v;
}

Variant Variant::fromCurrency(int64_t scaledBy10000)
{
    Variant v;
    v.setInt(VarType::Currency, scaledBy10000);
    return v;
}

// Digits past the fourth decimal are rounded away: 1.23456 becomes 12346, read as 1.2346.
Variant Variant::currencyFromDouble(double d)
{
    return fromCurrency(roundHalfEven(d * 10000.0));
}

Variant Variant::fromDateTime(double days)
{
    Variant v;
    v.setDouble(VarType::DateTime, days);
    return v;
}

// DateTime counts as numeric. Boolean does not, nor does a text, even one such as "12".
bool Variant::isNumeric() const
{
    switch (type()) {
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: return true;
    default: return false;
    }
}

int64_t Variant::currencyScaled() const
{
    if (type() == VarType::Currency) return rawInt();
    return roundHalfEven(toDouble() * 10000.0);
}

int64_t Variant::otherToInt64() const
{
    switch (type()) {
    case VarType::Null: throw VariantError("Could not convert variant of type (Null) into type (Int64)");
    case VarType::Empty: return 0;
    case VarType::Integer:
    case VarType::Int64: return rawInt();
    case VarType::Boolean: return rawInt() ? -1 : 0;
    case VarType::Currency: return roundHalfEven(static_cast<double>(rawInt()) / 10000.0);
    case VarType::Double:
    case VarType::DateTime: {
        const double d = rawDouble();
        // The bound is 2^63 as a double. It is itself one too large for int64_t, hence >=, while
        // -2^63 still fits and is let through.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
            throw VariantRangeError("Range check error");
        return roundHalfEven(d);
    }
    case VarType::String: {
        Number n{NumKind::Integer};
        if (!parseNumber(rawString(), n))
            throw VariantError("Could not convert variant of type (String) into type (Int64): \"" + toString() + "\"");
        // A decimal text borrows the range check and rounding of a Double cell: "2,5" gives 2, and
        // a text of twenty nines throws the range error.
        if (n.kind == NumKind::Double) return Variant(n.d).toInt64();
        return n.i;
    }
    }
    return 0;
}

int Variant::toInt() const
{
    const int64_t v = toInt64();
    if (v < INT_MIN || v > INT_MAX) throw VariantRangeError("Range check error");
    return static_cast<int>(v);
}

double Variant::toDouble() const
{
    switch (type()) {
    case VarType::Null: throw VariantError("Could not convert variant of type (Null) into type (Double)");
    case VarType::Empty: return 0;
    case VarType::Integer:
    case VarType::Int64: return static_cast<double>(rawInt());
    case VarType::Boolean: return rawInt() ? -1.0 : 0.0;
    case VarType::Currency: return static_cast<double>(rawInt()) / 10000.0;
    case VarType::Double:
    case VarType::DateTime: return rawDouble();
    case VarType::String: return toNumber(*this).asDouble();
    }
    return 0;
}

bool Variant::toBool() const
{
    switch (type()) {
    case VarType::Null: throw VariantError("Could not convert variant of type (Null) into type (Boolean)");
    case VarType::Empty: return false;
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Int64:
    // The scale does not matter for a test against zero, so the raw Currency value will do.
    case VarType::Currency: return rawInt() != 0;
    case VarType::Double:
    case VarType::DateTime: return rawDouble() != 0;
    // The two words match in either case. Other texts are judged as numbers, so "0" is false, "2"
    // is true and "abc" or "" throws.
    case VarType::String: {
        std::string u;
        for (char c : rawString()) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == "TRUE") return true;
        if (u == "FALSE") return false;
        return toDouble() != 0;
    }
    }
    return false;
}

namespace {

std::string formatDouble(double d)
{
    if (std::isnan(d)) return "NAN";
    if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
    char buf[64];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3; nearby doubles can
    // therefore print alike.
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

std::string formatCurrency(int64_t scaled)
{
    const bool negative = scaled < 0;
    // Negating as unsigned also works for the smallest int64_t, whose positive counterpart does
    // not fit the signed type.
    const uint64_t a = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string s = std::to_string(a / 10000);
    uint64_t frac = a % 10000;
    if (frac) {
        char buf[8];
        // The padding keeps leading zeros of the fraction: 10500 splits into 1 and 500, giving
        // "0500", then "05", and so "1.05".
        std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
        std::string f = buf;
        while (!f.empty() && f.back() == '0') f.pop_back();
        s += "." + f;
    }
    // The sign is added last because the whole part may be 0: -5000 prints as "-0.5".
    return negative ? "-" + s : s;
}

}  // namespace

std::string Variant::toString() const
{
    switch (type()) {
    case VarType::Null: throw VariantError("Could not convert variant of type (Null) into type (String)");
    case VarType::Empty: return {};
    case VarType::Integer:
    case VarType::Int64: return std::to_string(rawInt());
    case VarType::Boolean: return rawInt() ? "True" : "False";
    case VarType::Currency: return formatCurrency(rawInt());
    case VarType::Double: return formatDouble(rawDouble());
    case VarType::DateTime: return formatDateTime(rawDouble());
    case VarType::String: return std::string(rawString());
    }
    return {};
}

std::string Variant::displayText() const
{
    // Null has to be caught first, since toString throws on it.
    return isNull() ? std::string() : toString();
}

Variant operator+(const Variant& a, const Variant& b) { return arithmetic(Op::Add, a, b); }
Variant operator-(const Variant& a, const Variant& b) { return arithmetic(Op::Sub, a, b); }
Variant operator*(const Variant& a, const Variant& b) { return arithmetic(Op::Mul, a, b); }

// Whole numbers give a Double too, so 6 / 3 is 2.0. Null wins over the zero check, so Null / 0 is
// Null.
Variant operator/(const Variant& a, const Variant& b)
{
    if (a.isNull() || b.isNull()) return Variant::null();
    if (a.isEmpty() && b.isEmpty()) return {};
    // The divisor is converted and tested before the dividend, and an Empty divisor counts as 0
    // and throws.
    const double divisor = toNumber(b).asDouble();
    if (divisor == 0) throw VariantError("Division by zero");
    return Variant(toNumber(a).asDouble() / divisor);
}

// Inherits the mixed rules of compare: the text "1,0" equals the number 1 but not the text "1".
bool operator==(const Variant& a, const Variant& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    return Variant::compare(a, b) == 0;
}

int Variant::compare(const Variant& a, const Variant& b)
{
    const auto rank = [](const Variant& v) { return v.isNull() ? 0 : 1; };
    if (a.isNull() || b.isNull()) return rank(a) - rank(b);
    const auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };

    if (a.isEmpty() && b.isEmpty()) return 0;
    // Two texts (or a text and Empty) compare by their bytes, numeric or not.
    const auto textOrEmpty = [](const Variant& v) { return v.isText() || v.isEmpty(); };
    if (textOrEmpty(a) && textOrEmpty(b)) {
        // An Empty cell's text must not be read: moving from a cell resets only its type byte, so
        // the size byte may still hold an old value.
        const std::string_view sa = a.isEmpty() ? std::string_view() : a.rawString();
        const std::string_view sb = b.isEmpty() ? std::string_view() : b.rawString();
        const int c = sa.compare(sb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Empty against a text is the empty text, against a number it is 0.
    if (a.isText() || b.isText()) {
        Number x{NumKind::Integer}, y{NumKind::Integer};
        const bool bothNumbers = (a.isText() ? parseNumber(a.rawString(), x) : (x = toNumber(a), true)) &&
                                 (b.isText() ? parseNumber(b.rawString(), y) : (y = toNumber(b), true));
        // Against a number, a numeric text is compared by value, so "10" comes after 9, although
        // as texts "10" sorts before "9".
        if (bothNumbers && (numericLike(a) || numericLike(b)))
            return sign(x.asDouble(), y.asDouble());
        const std::string sa = a.isEmpty() ? std::string() : a.toString();
        const std::string sb = b.isEmpty() ? std::string() : b.toString();
        // A text that does not parse sorts after the number whichever side it is on; this includes
        // "", so 0 and an empty String cell differ.
        if (numericLike(a) && !bothNumbers) return -1;
        if (numericLike(b) && !bothNumbers) return 1;
        return sa.compare(sb) < 0 ? -1 : (sa == sb ? 0 : 1);
    }
    const Number x = toNumber(a), y = toNumber(b);
    const bool integral = (x.kind == NumKind::Integer || x.kind == NumKind::Int64) &&
                          (y.kind == NumKind::Integer || y.kind == NumKind::Int64);
    // Compared as integers because 9007199254740992 and 9007199254740993 become the same double.
    if (integral) return sign(x.i, y.i);
    if (x.kind == NumKind::Currency && y.kind == NumKind::Currency) return sign(x.i, y.i);
    return sign(x.asDouble(), y.asDouble());
}

namespace {

// Days from 0001-01-01 (day 1) for the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // lands in era -1 as year 399 of it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, and the fraction 153/5 yields the days before each: 31 for
    // April, 61 for May. Adding -3 wraps in unsigned arithmetic but still ends at the right month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe 135080, so 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void civilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. For day 0, doe is 135080 and the year is
    // (135080 - 92 + 3) / 365 = 369, which is 1969 counted from March.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, turning that 1969 into 1970.
    y = static_cast<int>(yy + (m <= 2));
}

constexpr int64_t kUnixEpochInDays = 25569;  // 1970-01-01 as a day count since 1899-12-30

}  // namespace

// Noon on 1900-01-01 is 2.5, and 06:00 on 1899-12-29 is -1.25, not -0.75.
double encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const double date = static_cast<double>(daysFromCivil(year, month, day) + kUnixEpochInDays);
    const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    // Before day 0 the fraction counts forward from the day as well (as TDateTime does).
    return date >= 0 ? date + time : date - time;
}

void decodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec)
{
    // Truncation and the absolute fraction undo that layout: -1.25 splits into day -1 and 0.25,
    // which is 06:00.
    double whole = std::trunc(days);
    int64_t ms = static_cast<int64_t>(std::llround(std::fabs(days - whole) * 86400000.0));
    // Rounding to milliseconds can reach a full day, which would read as hour 24. So 2.9999999999
    // becomes day 3 at 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += days >= 0 ? 1 : -1;
    }
    civilFromDays(static_cast<int64_t>(whole) - kUnixEpochInDays, year, month, day);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

std::string formatDateTime(double days)
{
    int y, mo, d, h, mi, s, ms;
    decodeDateTime(days, y, mo, d, h, mi, s, ms);
    char buf[48];
    // Milliseconds are neither shown nor tested, so half a second past midnight prints as the date
    // alone.
    if (h == 0 && mi == 0 && s == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
    return buf;
}
