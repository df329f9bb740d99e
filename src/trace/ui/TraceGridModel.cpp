#include "trace/ui/TraceGridModel.h"

#include "trace/TraceText.h"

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

}  // namespace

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
