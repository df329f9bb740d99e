#include "trace/ui/TraceGridModel.h"

#include "trace/TraceText.h"

#include <algorithm>
#include <cstring>

namespace {

QDateTime FromDayCount(double days)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

const char* const rsFooterExecutions = "Anzahl Ausführungen";
const char* const rsFooterDuration = "Ausführungsdauer";
const char* const rsFooterReads = "Total Reads";
const char* const rsFooterWrites = "Total Writes";
const char* const rsFooterFetches = "Total Fetches";
const char* const rsFooterMarks = "Total Marks";
const char* const rsFooterPreparations = "Total Prep";
const char* const rsFooterNatural = "Total Natural";
const char* const rsFooterIndex = "Total Index";
const char* const rsFooterUpdate = "Total Update";
const char* const rsFooterInsert = "Total Insert";
const char* const rsFooterDelete = "Total Delete";
const char* const rsFooterBackout = "Total Backout";
const char* const rsFooterPurge = "Total Purge";
const char* const rsFooterExpunge = "Total Expunge";
const char* const rsFooterTotal = "Total";

// Column-name endings of the summed columns, with their footer caption (none for the average).
struct FooterColumn {
    const char* Ending;
    const char* Caption;
};
const FooterColumn kFooterColumns[] = {
    {"ExecCount", rsFooterExecutions}, {"ExecTotal", rsFooterDuration}, {"ExecAvg", nullptr},
    {"Reads", rsFooterReads},          {"Writes", rsFooterWrites},      {"Fetches", rsFooterFetches},
    {"Marks", rsFooterMarks},          {"PrepCount", rsFooterPreparations},
    {"Natural", rsFooterNatural},      {"Index", rsFooterIndex},        {"Update", rsFooterUpdate},
    {"Insert", rsFooterInsert},        {"Delete", rsFooterDelete},      {"Backout", rsFooterBackout},
    {"Purge", rsFooterPurge},          {"Expunge", rsFooterExpunge},    {"tvStatisticCount", rsFooterTotal},
};

bool EndsWith(const std::string& text, const char* ending)
{
    const std::string e(ending);
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

// How many bytes two runs have in common from their start: memcmp passes equal stretches of a huge
// text many times faster than a loop over its bytes.
size_t SameBytes(const char* a, const char* b, size_t length)
{
    constexpr size_t kStretch = 4096;
    size_t same = 0;
    while (length - same >= kStretch && std::memcmp(a + same, b + same, kStretch) == 0) same += kStretch;
    return size_t(std::mismatch(a + same, a + length, b + same).first - a);
}

// A UTF-8 text read as the UTF-16 code units QString::fromUtf8 makes of it: a leading byte-order
// mark dropped; each well-formed character (no overlong form, no surrogate, none above U+10FFFF;
// noncharacters kept) as one unit or a surrogate pair; anything else as U+FFFD for its first byte,
// the next character starting at the following byte.
class TUtf16Reader {
public:
    explicit TUtf16Reader(TUtf8Text text) : FText(text), FSize(text.Head.size() + text.Tail.size())
    {
        if (FSize >= 3 && Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF) FAt = 3;
    }
    // The next unit; false at the end.
    bool Next(char16_t& unit)
    {
        if (FLowSurrogate) {
            unit = FLowSurrogate;
            FLowSurrogate = 0;
            return true;
        }
        if (FAt >= FSize) return false;
        const char32_t c = Decode();
        if (c < 0x10000) {
            unit = char16_t(c);
        } else {
            unit = char16_t(0xD800 + ((c - 0x10000) >> 10));
            FLowSurrogate = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        return true;
    }
    // Between two characters: where both readers may pass an equal run of bytes together.
    bool AtCharacter() const { return !FLowSurrogate; }
    // Passes the bytes both readers have ahead in common but their last three. A character's
    // decoding looks at most three bytes past its start, so all decided before those is alike
    // for both. Where that lands inside a character, both read its rest alike (each byte as
    // U+FFFD) and meet their proper decoding again at its end, which lies in the common bytes.
    static void PassCommonRun(TUtf16Reader& a, TUtf16Reader& b)
    {
        const size_t common = a.CommonRun(b);
        if (common <= 3) return;
        a.FAt += common - 3;
        b.FAt += common - 3;
    }

private:
    unsigned char Byte(size_t at) const
    {
        return static_cast<unsigned char>(at < FText.Head.size() ? FText.Head[at] : FText.Tail[at - FText.Head.size()]);
    }
    // The bytes from `at` up to the end of the part they lie in.
    std::string_view Piece(size_t at) const
    {
        return at < FText.Head.size() ? FText.Head.substr(at) : FText.Tail.substr(at - FText.Head.size());
    }
    size_t CommonRun(const TUtf16Reader& other) const
    {
        size_t common = 0;
        for (;;) {
            const std::string_view mine = Piece(FAt + common), theirs = other.Piece(other.FAt + common);
            const size_t length = std::min(mine.size(), theirs.size());
            const size_t same = SameBytes(mine.data(), theirs.data(), length);
            common += same;
            if (same < length || length == 0) return common;
        }
    }
    // The character at the reader's place, or U+FFFD for its first byte alone.
    char32_t Decode()
    {
        const unsigned char lead = Byte(FAt);
        if (lead < 0x80) {
            ++FAt;
            return lead;
        }
        // A character may straddle the two parts: its bytes are read into one run first.
        char bytes[4];
        const size_t available = std::min<size_t>(sizeof bytes, FSize - FAt);
        for (size_t i = 0; i < available; ++i) bytes[i] = char(Byte(FAt + i));
        char32_t c;
        if (const size_t length = Utf8CharacterAt(std::string_view(bytes, available), c)) {
            FAt += length;
            return c;
        }
        ++FAt;
        return 0xFFFD;
    }

    TUtf8Text FText;
    size_t FSize;
    size_t FAt = 0;
    char16_t FLowSurrogate = 0;
};

}  // namespace

int CompareUtf8AsUtf16(TUtf8Text a, TUtf8Text b)
{
    TUtf16Reader left(a), right(b);
    for (;;) {
        if (left.AtCharacter() && right.AtCharacter()) TUtf16Reader::PassCommonRun(left, right);
        char16_t l = 0, r = 0;
        const bool hasLeft = left.Next(l), hasRight = right.Next(r);
        if (!hasLeft || !hasRight) return int(hasLeft) - int(hasRight);
        if (l != r) return l < r ? -1 : 1;
    }
}

std::optional<bool> TraceTextLess(const TTraceSortText& left, const TTraceSortText& right)
{
    // The proxy puts an invalid value after every other.
    if (left.None) return false;
    if (right.None) return true;
    try {
        // A number in a text column sorts by the text it is converted from.
        const std::string leftOther = left.Other ? left.Other->toString() : std::string();
        const std::string rightOther = right.Other ? right.Other->toString() : std::string();
        const TUtf8Text l = left.Other ? TUtf8Text{leftOther, {}} : left.Text;
        const TUtf8Text r = right.Other ? TUtf8Text{rightOther, {}} : right.Text;
        return CompareUtf8AsUtf16(l, r) < 0;
    } catch (const VariantError&) {
        return std::nullopt;
    }
}

TTraceSortProxy::TTraceSortProxy(QObject* parent) : QSortFilterProxyModel(parent) { setSortRole(Qt::UserRole); }

bool TTraceSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The in-place order is that of QString::compare, case-sensitive and not locale aware.
    const auto* model = qobject_cast<const TTraceGridModelBase*>(sourceModel());
    if (model && sortRole() == Qt::UserRole && sortCaseSensitivity() == Qt::CaseSensitive && !isSortLocaleAware())
        if (const std::optional<bool> less = model->TextLess(left, right)) return *less;
    return QSortFilterProxyModel::lessThan(left, right);
}

std::optional<QString> TraceFooterCaption(const std::string& columnName)
{
    // Only the hotspot, table and event-count views have footers; the parsed view has none.
    if (columnName.rfind("tvParsed", 0) == 0)
        return std::nullopt;
    for (const FooterColumn& f : kFooterColumns)
        if (EndsWith(columnName, f.Ending))
            return f.Caption ? QString::fromStdString(Loc(f.Caption)) : QString();
    return std::nullopt;
}

QVariant TraceCellValue(const Variant& value, TraceColumnType type)
{
    if (value.isNullOrEmpty())
        return {};
    try {
        switch (type) {
        case TraceColumnType::Integer:
            return QVariant::fromValue<qlonglong>(value.toInt64());
        case TraceColumnType::Float:
        case TraceColumnType::DateTime:
            return value.toDouble();
        case TraceColumnType::Text:
            return QString::fromUtf8(value.toString());
        }
    } catch (const VariantError&) {
    }
    return QString::fromUtf8(value.toString());
}

QString TraceCellText(const Variant& value, TraceColumnType type)
{
    if (value.isNullOrEmpty())
        return {};
    try {
        switch (type) {
        case TraceColumnType::Integer:
            return QString::number(value.toInt64());
        case TraceColumnType::Float:
            return QString::number(value.toDouble(), 'f', 2);
        case TraceColumnType::DateTime:
            return FromDayCount(value.toDouble()).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
        case TraceColumnType::Text:
            break;
        }
    } catch (const VariantError&) {
    }
    return QString::fromUtf8(value.toString());
}

QString TraceCellShownText(const Variant& value, TraceColumnType type)
{
    if (type != TraceColumnType::Text || !value.isText()) return TraceCellText(value, type);
    std::string cut;
    const std::string_view shown = TraceViewText(value.textView(), cut);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}
