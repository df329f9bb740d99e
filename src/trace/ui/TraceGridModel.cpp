#include "trace/ui/TraceGridModel.h"

namespace {

QDateTime FromDayCount(double days)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
}

}  // namespace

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
