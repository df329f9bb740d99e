#pragma once
// How the monitoring engine writes numbers, dates and times into texts the user reads (alarm
// pages, labels): the user's locale gives the separators and the date and time patterns, as the
// Windows program took them from the regional settings. Tests fix it with QLocale::setDefault.
#include <QLocale>
#include <QString>
#include <string>
#include <vector>

#include "platform/Variant.h"

struct DisplayFormat {
    std::string decimalSeparator = ",";
    std::string thousandSeparator = ".";
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");  // QDateTime pattern
    QString longTimeFormat = QStringLiteral("HH:mm:ss");

    // Separators and patterns of a locale (the default locale when none is given); two-digit
    // years become four digits and the zone name is dropped, as the regional settings have them.
    static DisplayFormat fromLocale(const QLocale& locale = QLocale());
    // fromLocale() of the default locale, worked out again only when that locale changes: grids
    // format every shown cell with it, and the patterns take regular expressions to derive.
    static const DisplayFormat& current();
};

// Format("%1.<decimals>n"): thousands separators and a fixed number of decimals.
std::string FormatNumberN(double value, int decimals, const DisplayFormat& fmt = DisplayFormat::current());
// Format("%1.<decimals>f"): no thousands separators.
std::string FormatFixed(double value, int decimals, const DisplayFormat& fmt = DisplayFormat::current());
// Date-time to text: short date, a blank and the long time; no time at exactly midnight.
std::string FormatDateTimeText(double days, const DisplayFormat& fmt = DisplayFormat::current());
// The time of day of a date-time span (the part beyond whole days) in the long time format.
std::string FormatTimeText(double days, const DisplayFormat& fmt = DisplayFormat::current());
// A byte count: "%1.0n Byte" below 1024, then KB, MB, GB, TB with "%1.2n" in steps of 1024.
std::string FormatByteSize(double bytes, const DisplayFormat& fmt = DisplayFormat::current());

// A number from a value cell for display: Null and Empty count as 0.
double DisplayNumber(const Variant& v);

// "&", "<", ">" and '"' as character references, so an inserted text cannot form markup.
std::string HtmlEscape(const std::string& text);

// A text split at its line breaks (CR LF, LF or CR) as a string list takes it: no empty last
// line for a text that ends in a break, no lines at all for the empty text.
std::vector<std::string> SplitTextLines(const std::string& text);

// A text with its ASCII letters lower-cased (the client paths and host names the server reports).
std::string LowerText(const std::string& text);
