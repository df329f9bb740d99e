/*
 * Turns numbers, day-based date-times and byte counts into text with the separators and patterns
 * of a DisplayFormat, and holds small text helpers for escaping, line splitting and lower-casing.
 * A format is derived from a QLocale and cached per thread; the formatting functions receive it as
 * an argument and keep no state of their own. Numbers pass through FormatNumberN or FormatFixed,
 * which let snprintf do the rounding and then put in the separators. Dates are split into a QDate
 * and a QTime before Qt applies the patterns.
 */
#include "monitoring/MonitoringFormat.h"

#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>

DisplayFormat DisplayFormat::fromLocale(const QLocale& locale)
{
    DisplayFormat f;
    f.decimalSeparator = locale.decimalPoint().toStdString();
    f.thousandSeparator = locale.groupSeparator().toStdString();
    QString date = locale.dateFormat(QLocale::ShortFormat);
    // The look-arounds accept only a run of exactly two y, so "dd.MM.yy" becomes "dd.MM.yyyy"
    // while a run of another length stays as it is.
    if (!date.contains(QStringLiteral("yyyy")))
        date.replace(QRegularExpression(QStringLiteral("(?<!y)yy(?!y)")), QStringLiteral("yyyy"));
    f.shortDateFormat = date;
    QString time = locale.timeFormat(QLocale::LongFormat);
    // Takes the blanks before the zone letters along, so "HH:mm:ss t" becomes "HH:mm:ss"; the trim
    // below covers a pattern that begins with the zone.
    time.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    f.longTimeFormat = time.trimmed();
    return f;
}

const DisplayFormat& DisplayFormat::current()
{
    // One copy per thread needs no lock. The returned reference belongs to the calling thread, and
    // its content changes when a later call finds another default locale.
    thread_local bool known = false;
    thread_local QLocale derivedFrom;
    thread_local DisplayFormat format;
    const QLocale locale;
    // The flag is needed for the first call: a default-constructed derivedFrom already equals the
    // default locale, while format still holds its built-in values.
    if (!known || locale != derivedFrom) {
        format = fromLocale(locale);
        derivedFrom = locale;
        known = true;
    }
    return format;
}

namespace {

std::string fixedDigits(double value, int decimals)
{
    char buf[64];
    // Callers search the result for '.', so they rely on the C numeric locale having that as its
    // decimal point.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// A date-time value is a wall-clock reading without a zone: kept apart as date and time, it is
// never passed through the local zone (which would cost a zone look-up per call and move a time
// in a daylight-saving gap by an hour).
struct CalendarParts {
    QDate date;
    QTime time;
};

CalendarParts toCalendarParts(double days)
{
    int y, mo, d, h, mi, s, ms;
    decodeDateTime(days, y, mo, d, h, mi, s, ms);
    return {QDate(y, mo, d), QTime(h, mi, s, ms)};
}

}  // namespace

std::string FormatFixed(double value, int decimals, const DisplayFormat& fmt)
{
    std::string s = fixedDigits(value, decimals);
    // With 0 decimals there is no point to replace.
    auto dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, fmt.decimalSeparator);
    return s;
}

namespace {

// Digits of a whole number below 2^53 with the thousands separator, as the general path gives them;
// counters are whole numbers, and the pages and grids format thousands of them per cycle.
std::string groupedWholeNumber(int64_t value, const DisplayFormat& fmt)
{
    char digits[24];
    // The magnitude is below 2^53, so the negation cannot overflow and the digits fit the buffer.
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    const size_t n = static_cast<size_t>(end - digits);
    std::string out;
    out.reserve(n + n / 3 * fmt.thousandSeparator.size() + 1);
    if (value < 0) out += '-';
    for (size_t i = 0; i < n; ++i) {
        // A separator goes before each digit that has a multiple of three digits left, itself
        // included: 1234567 gets one at i = 1 and i = 4, giving "1.234.567" with the built-in
        // format.
        if (i > 0 && (n - i) % 3 == 0) out += fmt.thousandSeparator;
        out += digits[i];
    }
    return out;
}

}  // namespace

std::string FormatNumberN(double value, int decimals, const DisplayFormat& fmt)
{
    // NaN and infinity fail the magnitude test, so the cast sees only values an int64_t holds
    // exactly. Negative zero becomes plain 0 here, matching the allZero rule below.
    if (decimals == 0 && std::fabs(value) < 9007199254740992.0 && value == std::trunc(value))
        return groupedWholeNumber(static_cast<int64_t>(value), fmt);
    std::string s = fixedDigits(value, decimals);
    bool negative = !s.empty() && s[0] == '-';
    // The sign must go before grouping, or "-123" would count as four characters and become
    // "-.123".
    if (negative) s.erase(0, 1);
    auto dot = s.find('.');
    std::string whole = dot == std::string::npos ? s : s.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += fmt.thousandSeparator;
        grouped += whole[i];
    }
    // A value that rounds to zero loses its minus sign: -0.004 with 2 decimals is "-0.00" in s and
    // comes out as "0,00" with the built-in format.
    bool allZero = whole.find_first_not_of('0') == std::string::npos &&
                   fraction.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !allZero) ? "-" + grouped : grouped;
    if (!fraction.empty()) out += fmt.decimalSeparator + fraction;
    return out;
}

std::string FormatDateTimeText(double days, const DisplayFormat& fmt)
{
    const CalendarParts dt = toCalendarParts(days);
    QString text = dt.date.toString(fmt.shortDateFormat);
    if (dt.time != QTime(0, 0)) text += QLatin1Char(' ') + dt.time.toString(fmt.longTimeFormat);
    return text.toStdString();
}

std::string FormatTimeText(double days, const DisplayFormat& fmt)
{
    return toCalendarParts(days).time.toString(fmt.longTimeFormat).toStdString();
}

std::string FormatByteSize(double bytes, const DisplayFormat& fmt)
{
    static const char* const units[] = {" KB", " MB", " GB", " TB"};
    if (bytes < 1024.0) return FormatNumberN(bytes, 0, fmt) + " Byte";
    double scaled = bytes;
    for (int i = 0; i < 4; ++i) {
        scaled /= 1024.0;
        // The unit is chosen before rounding: 1536 gives "1,50 KB", but 1048575 is still below
        // 1024 KB and shows as "1.024,00 KB". The last unit takes whatever is larger, so the loop
        // always returns.
        if (i == 3 || scaled < 1024.0) return FormatNumberN(scaled, 2, fmt) + units[i];
    }
    return {};
}

double DisplayNumber(const Variant& v) { return v.isNullOrEmpty() ? 0.0 : v.toDouble(); }

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is consumed as one break, so "a\r\n\r\nb" gives "a", an empty line and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string LowerText(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
