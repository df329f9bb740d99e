/*
 * Pins down the value rules of Variant: arithmetic, conversion, ordering, text storage and date
 * encoding. The arithmetic rules sit in one table whose rows run through apply and are then
 * compared by type and by value, while the other tests state their expectations directly. Null and
 * Empty are kept apart: Null spreads through arithmetic and refuses conversion, whereas Empty
 * stands in as 0 or as empty text.
 */
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct ArithmeticCase {
    const char* name;
    Variant a, b;
    char op;
    Variant expected;
    VarType expectedType;
};

// Turns the table's operator character into the overloaded operator; anything but '+', '-' and '*'
// divides.
Variant apply(char op, const Variant& a, const Variant& b)
{
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
    }
}

TEST(VariantArithmetic, RulesOfNullEmptyAndTypes)
{
    // The operands decide the type of the result as well as its value. 2147483647 + 1 leaves int
    // and becomes Int64, 7 / 2 is 3.5 as a Double, and two dates subtract to a plain number of
    // days, 45001 - 45000 = 1.0. Currency counts ten-thousandths, so 15000 is 1.5 and adding 1
    // gives 2.5, stored as 25000.
    const ArithmeticCase cases[] = {
        {"null left", Variant::null(), 5, '+', Variant::null(), VarType::Null},
        {"null right", 5, Variant::null(), '-', Variant::null(), VarType::Null},
        {"null times empty", Variant::null(), Variant(), '*', Variant::null(), VarType::Null},
        {"empty minus empty", Variant(), Variant(), '-', Variant(), VarType::Empty},
        {"empty plus empty", Variant(), Variant(), '+', Variant(), VarType::Empty},
        {"empty as zero", 7, Variant(), '-', 7, VarType::Integer},
        {"empty as text", Variant(), "ab", '+', "ab", VarType::String},
        {"text concat", "ab", "cd", '+', "abcd", VarType::String},
        {"int overflow widens", 2147483647, 1, '+', Variant::fromInt64(2147483648LL), VarType::Int64},
        {"int64 minus", Variant::fromInt64(10000000000LL), 1, '-', Variant::fromInt64(9999999999LL), VarType::Int64},
        {"double wins", 1, 0.5, '+', 1.5, VarType::Double},
        {"division is double", 7, 2, '/', 3.5, VarType::Double},
        {"numeric text", "12", 3, '-', 9, VarType::Integer},
        {"date minus number", Variant::fromDateTime(45000.5), 0.5, '-', Variant::fromDateTime(45000.0), VarType::DateTime},
        {"date minus date", Variant::fromDateTime(45001.0), Variant::fromDateTime(45000.0), '-', 1.0, VarType::Double},
        {"currency keeps scale", Variant::fromCurrency(15000), 1, '+', Variant::fromCurrency(25000), VarType::Currency},
    };
    for (const auto& c : cases) {
        const Variant r = apply(c.op, c.a, c.b);
        // The type needs its own check because == compares across types: an Integer 9 would also
        // equal a Double 9.0.
        EXPECT_EQ(r.type(), c.expectedType) << c.name;
        EXPECT_TRUE(r == c.expected) << c.name << ": got " << r.displayText();
    }
}

TEST(VariantArithmetic, ErrorsOnNonNumericTextAndDivisionByZero)
{
    EXPECT_THROW(Variant("abc") - Variant(1), VariantError);
    EXPECT_THROW(Variant(1) / Variant(0), VariantError);
}

TEST(VariantConversion, RoundingRangeAndNull)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(Variant(2.5).toInt(), 2);
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(-2.5).toInt(), -2);
    EXPECT_EQ(Variant(2.4999).toInt(), 2);
    EXPECT_EQ(Variant().toInt(), 0);
    EXPECT_EQ(Variant().toString(), "");
    EXPECT_THROW(Variant::null().toInt(), VariantError);
    EXPECT_THROW(Variant::null().toString(), VariantError);
    EXPECT_THROW(Variant::fromInt64(2147483648LL).toInt(), VariantRangeError);
    EXPECT_THROW(Variant::fromInt64(-2147483649LL).toInt(), VariantRangeError);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so the
    // plain negated literal would have a wider type.
    EXPECT_EQ(Variant::fromInt64(-2147483648LL).toInt(), -2147483647 - 1);
    EXPECT_EQ(Variant::fromInt64(5000000000LL).toInt64(), 5000000000LL);
    EXPECT_EQ(Variant("42").toInt(), 42);
    EXPECT_THROW(Variant("4x").toInt(), VariantError);
    EXPECT_EQ(Variant(true).toString(), "True");
    EXPECT_EQ(Variant(1.25).toString(), "1.25");
    EXPECT_EQ(Variant::fromCurrency(-12500).toString(), "-1.25");
}

TEST(VariantEquality, NullEqualsNullAndNumbersCompareByValue)
{
    EXPECT_TRUE(Variant::null() == Variant::null());
    EXPECT_FALSE(Variant::null() == Variant());
    EXPECT_FALSE(Variant::null() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(""));
    EXPECT_TRUE(Variant(3) == Variant::fromInt64(3));
    EXPECT_TRUE(Variant(3) == Variant(3.0));
    EXPECT_FALSE(Variant("a") == Variant("A"));
    EXPECT_TRUE(Variant("7") == Variant(7));
    // compare is negative when the left side sorts first. Null comes before Empty, and a number
    // before text that is not numeric. 2 before 10 shows an order by value, since as text "10"
    // would come first.
    EXPECT_LT(Variant::compare(Variant::null(), Variant()), 0);
    EXPECT_LT(Variant::compare(Variant(2), Variant(10)), 0);
    EXPECT_LT(Variant::compare(Variant("b"), Variant("c")), 0);
    EXPECT_LT(Variant::compare(Variant(5), Variant("x")), 0);
}

TEST(VariantText, TextsInTheCellAndSharedOnTheHeapSurviveCopiesMovesAndThreads)
{
    // The length is given because a plain C string would end at the NUL and leave only "a".
    const std::string withNul("a\0b", 3);
    const std::string texts[] = {"", "x", std::string(14, 'k'), std::string(15, 'l'), std::string(20480, 's'), withNul,
                                 withNul + std::string(20, 'n')};
    for (const std::string& t : texts) {
        const Variant v(t);
        Variant copy = v;
        EXPECT_EQ(copy.toString(), t) << t.size();
        Variant moved = std::move(copy);
        EXPECT_EQ(moved.toString(), t);
        EXPECT_TRUE(copy.isEmpty());  // NOLINT(bugprone-use-after-move): a moved-from cell is Empty
        Variant assigned = 5;
        assigned = moved;
        assigned = assigned;  // NOLINT: self-assignment keeps the text
        EXPECT_TRUE(assigned == v);
        // Giving one holder a new text must leave the others alone: moved and v still have to read
        // t.
        assigned = Variant("other");
        EXPECT_EQ(moved.toString(), t);
        EXPECT_EQ(v.textView(), t);
    }
    // Copies made and dropped on several threads at once leave the shared text whole.
    const Variant shared(std::string(100, 'p'));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Each round adds a holder of the text, passes it on by move and drops it, so
            // bookkeeping that lost an update between the four threads would free the text too
            // early or not at all.
            for (int k = 0; k < 20000; ++k) {
                Variant c = shared;
                Variant d = std::move(c);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared.toString(), std::string(100, 'p'));
    // A text that is the beginning of a longer one sorts first; otherwise the first differing
    // character decides, whatever the lengths.
    EXPECT_LT(Variant::compare(Variant(std::string(14, 'a')), Variant(std::string(15, 'a'))), 0);
    EXPECT_GT(Variant::compare(Variant(std::string(20, 'b')), Variant(std::string(15, 'a'))), 0);
}

TEST(VariantDateTime, EncodeDecodeAndFormat)
{
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(encodeDateTime(1970, 1, 1), 25569.0);
    // The day is the whole part and the time the fraction: 13:45:30.250 is 49530.25 of 86400
    // seconds, about 0.57327. That has no exact binary form, so a decoder that merely cut off
    // digits could return 249 ms.
    const double d = encodeDateTime(2026, 12, 19, 13, 45, 30, 250);
    int y, mo, day, h, mi, s, ms;
    decodeDateTime(d, y, mo, day, h, mi, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, day, h, mi, s, ms}), (std::vector<int>{2026, 12, 19, 13, 45, 30, 250}));
    // Milliseconds are dropped from the text, and a value at midnight, as on the next line, is
    // shown as a date alone.
    EXPECT_EQ(formatDateTime(d), "19.12.2026 13:45:30");
    EXPECT_EQ(formatDateTime(encodeDateTime(2000, 2, 29)), "29.02.2000");
}

}  // namespace
