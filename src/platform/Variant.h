#pragma once
// The value cell every record field, query column and trace value is held in.
// It follows the rules the monitoring lists and the refresh rely on: Null propagates through
// arithmetic, Empty counts as 0 against a number and as "" against a text, Empty - Empty is Empty,
// doubles round half to even when made integers, and a 64-bit value past 32 bits is a range error.
#include <compare>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

enum class VarType { Empty, Null, Integer, Int64, Double, Currency, DateTime, Boolean, String };

class VariantError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VariantRangeError : public VariantError {
public:
    using VariantError::VariantError;
};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(int v) : type_(VarType::Integer), value_(static_cast<int64_t>(v)) {}
    Variant(double v) : type_(VarType::Double), value_(v) {}
    Variant(bool v) : type_(VarType::Boolean), value_(static_cast<int64_t>(v ? 1 : 0)) {}
    Variant(std::string v) : type_(VarType::String), value_(std::move(v)) {}
    Variant(const char* v) : type_(VarType::String), value_(std::string(v)) {}

    static Variant null();
    static Variant fromInt64(int64_t v);
    // Currency is a fixed-point number with four decimals, held scaled by 10000.
    static Variant fromCurrency(int64_t scaledBy10000);
    static Variant currencyFromDouble(double v);
    // Days since 1899-12-30, the fraction being the time of day.
    static Variant fromDateTime(double days);

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Null; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNullOrEmpty() const { return isNull() || isEmpty(); }
    bool isNumeric() const;
    bool isText() const { return type_ == VarType::String; }

    int toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;
    // The text of a String value without a copy; nullptr for every other type.
    const std::string* textIfString() const { return isText() ? &rawString() : nullptr; }
    int64_t currencyScaled() const;  // the raw scaled value of a Currency cell

    friend Variant operator+(const Variant& a, const Variant& b);
    friend Variant operator-(const Variant& a, const Variant& b);
    friend Variant operator*(const Variant& a, const Variant& b);
    friend Variant operator/(const Variant& a, const Variant& b);
    Variant& operator+=(const Variant& b) { return *this = *this + b; }
    Variant& operator-=(const Variant& b) { return *this = *this - b; }

    // Equality as used to tell a changed value: Null equals Null, Empty equals Empty, 0 and "",
    // numbers compare by value whatever their type.
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

    // Total order for sorting and finds: Null < Empty < every other value; numbers by value,
    // texts by their bytes, a number before a text that is not a number.
    static int compare(const Variant& a, const Variant& b);

    // The text as a grid or a log line shows it; Null and Empty give "".
    std::string displayText() const;

private:
    VarType type_ = VarType::Empty;
    std::variant<std::monostate, int64_t, double, std::string> value_;

    int64_t rawInt() const { return std::get<int64_t>(value_); }
    double rawDouble() const { return std::get<double>(value_); }
    const std::string& rawString() const { return std::get<std::string>(value_); }
};

// Half-to-even rounding as the conversions to integers use it.
int64_t roundHalfEven(double v);

// "dd.mm.yyyy hh:nn:ss" of a day count; the time part is left out when it is 0.
std::string formatDateTime(double days);
// Calendar parts to day count and back (proleptic Gregorian, day 0 = 1899-12-30).
double encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
void decodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
