/*
 * Compares record keys, by numeric difference or as text that CompareTextKeys hands to
 * CompareFoldedAscii.
 */
#include "monitoring/RecordList.h"

#include <climits>

int CompareNumericKeys(const Variant& Left, const Variant& Right)
{
    int64_t d = 0;
    // Whole-number keys, the common case, without building value cells; the rest by the value
    // cell's arithmetic (Empty as 0, Null failing, fractions rounded half to even).
    if (!(Left.isWholeNumber() && Right.isWholeNumber() &&
          !__builtin_sub_overflow(Left.wholeNumber(), Right.wholeNumber(), &d)))
        d = (Left - Right).toInt64();
    // Saturating keeps the sign: cut to 32 bits, a difference of 4294967296 would become 0 and the
    // keys would pass for equal.
    if (d < INT_MIN) return INT_MIN;
    if (d > INT_MAX) return INT_MAX;
    return static_cast<int>(d);
}

int CompareAlarmKeys(const Variant& Left, const Variant& Right)
{
    return (Left - Right).toInt();
}

namespace {

// Folds to capitals, so '_' (95) orders after the letters: "a_" comes after "AB".
unsigned char foldAsciiLetter(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

int CompareFoldedAscii(std::string_view Left, std::string_view Right)
{
    const size_t n = std::min(Left.size(), Right.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up order after ASCII even where char is signed.
        const unsigned char a = foldAsciiLetter(static_cast<unsigned char>(Left[i]));
        const unsigned char b = foldAsciiLetter(static_cast<unsigned char>(Right[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    // With an equal common part the shorter text comes first: "ab" before "ABC".
    if (Left.size() == Right.size()) return 0;
    return Left.size() < Right.size() ? -1 : 1;
}

int CompareTextKeys(const Variant& Left, const Variant& Right)
{
    return CompareFoldedAscii(Left.toString(), Right.toString());
}
