#pragma once
// The value cell every record field, query column and trace value is held in.
// It follows the rules the monitoring lists and the refresh rely on: Null propagates through
// arithmetic, Empty counts as 0 against a number and as "" against a text, Empty - Empty is Empty,
// doubles round half to even when made integers, and a 64-bit value past 32 bits is a range error.
//
// A cell is 16 bytes: records hold dozens of them and a cycle compares hundreds of thousands, so the
// cell's size is what a refresh reads. Numbers sit in the cell itself, texts up to 14 bytes too;
// longer texts live once on the heap and are shared by every copy (they never change in place).
#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

enum class VarType : uint8_t { Empty, Null, Integer, Int64, Double, Currency, DateTime, Boolean, String };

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
    Variant(int v) { setInt(VarType::Integer, v); }
    Variant(double v) { setDouble(VarType::Double, v); }
    Variant(bool v) { setInt(VarType::Boolean, v ? 1 : 0); }
    Variant(const std::string& v) { setText(v); }
    Variant(std::string_view v) { setText(v); }
    Variant(const char* v) { setText(std::string_view(v)); }

    Variant(const Variant& other) noexcept
    {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        if (onHeap()) rep()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Variant(Variant&& other) noexcept
    {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kTypeByte] = static_cast<unsigned char>(VarType::Empty);
    }
    Variant& operator=(const Variant& other) noexcept
    {
        if (this != &other) {
            // The other's text is held before this cell's is let go: both may be the same text.
            if (other.onHeap()) other.rep()->refs.fetch_add(1, std::memory_order_relaxed);
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
        }
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(raw_, other.raw_, sizeof raw_);
            other.raw_[kTypeByte] = static_cast<unsigned char>(VarType::Empty);
        }
        return *this;
    }
    ~Variant() { release(); }

    static Variant null();
    static Variant fromInt64(int64_t v);
    // Currency is a fixed-point number with four decimals, held scaled by 10000.
    static Variant fromCurrency(int64_t scaledBy10000);
    static Variant currencyFromDouble(double v);
    // Days since 1899-12-30, the fraction being the time of day.
    static Variant fromDateTime(double days);
    // A text of `size` bytes that write(char*) puts in place before the cell is copied anywhere:
    // a text of many megabytes is then not built a second time beside the cell.
    template <class Write>
    static Variant textWrittenBy(size_t size, Write&& write)
    {
        Variant cell;
        write(cell.textRoom(size));
        return cell;
    }

    VarType type() const { return static_cast<VarType>(raw_[kTypeByte]); }
    bool isNull() const { return type() == VarType::Null; }
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isNullOrEmpty() const { return isNull() || isEmpty(); }
    bool isNumeric() const;
    bool isText() const { return type() == VarType::String; }
    // Integer or Int64: the counters' common case, read without a conversion.
    bool isWholeNumber() const { return type() == VarType::Integer || type() == VarType::Int64; }
    // The whole number of an Integer or Int64 cell; only for cells that are one.
    int64_t wholeNumber() const { return rawInt(); }
    // The bytes of a String cell, valid while the cell lives unchanged; only for cells that are one.
    std::string_view textView() const
    {
        if (onHeap()) return {rep()->bytes(), rep()->size};
        return {reinterpret_cast<const char*>(raw_ + kInlineText), raw_[kSizeByte]};
    }

    int toInt() const;
    int64_t toInt64() const { return isWholeNumber() ? rawInt() : otherToInt64(); }
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;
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
    // A text too long for the cell: its bytes follow the header in one allocation.
    struct TextRep {
        std::atomic<uint32_t> refs;
        size_t size;
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    };
    // Byte 0 the type; for a text byte 1 its inline size or kHeapText, bytes 2 to 15 the inline
    // text; numbers and the heap text's pointer in bytes 8 to 15.
    static constexpr size_t kTypeByte = 0, kSizeByte = 1, kInlineText = 2, kPayload = 8;
    static constexpr size_t kInlineCapacity = 14;
    static constexpr unsigned char kHeapText = 0xFF;

    bool onHeap() const { return isText() && raw_[kSizeByte] == kHeapText; }
    TextRep* rep() const
    {
        TextRep* r;
        std::memcpy(&r, raw_ + kPayload, sizeof r);
        return r;
    }
    void release() noexcept
    {
        if (onHeap()) freeText(rep());
    }
    static void freeText(TextRep* r) noexcept;
    void setType(VarType t) { raw_[kTypeByte] = static_cast<unsigned char>(t); }
    void setInt(VarType t, int64_t v)
    {
        setType(t);
        std::memcpy(raw_ + kPayload, &v, sizeof v);
    }
    void setDouble(VarType t, double v)
    {
        setType(t);
        std::memcpy(raw_ + kPayload, &v, sizeof v);
    }
    void setText(std::string_view text);
    // Makes this Empty cell a text of `size` bytes, not yet written, and gives where they go.
    char* textRoom(size_t size);
    int64_t otherToInt64() const;

    int64_t rawInt() const
    {
        int64_t v;
        std::memcpy(&v, raw_ + kPayload, sizeof v);
        return v;
    }
    double rawDouble() const
    {
        double v;
        std::memcpy(&v, raw_ + kPayload, sizeof v);
        return v;
    }
    std::string_view rawString() const { return textView(); }

    alignas(8) unsigned char raw_[16]{};  // all zero: Empty
};
static_assert(sizeof(Variant) == 16);

// Half-to-even rounding as the conversions to integers use it.
int64_t roundHalfEven(double v);

// "dd.mm.yyyy hh:nn:ss" of a day count; the time part is left out when it is 0.
std::string formatDateTime(double days);
// Calendar parts to day count and back (proleptic Gregorian, day 0 = 1899-12-30).
double encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
void decodeDateTime(double days, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
