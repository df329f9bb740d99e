/*
 * Converts value cells to what the grid model returns under RawValueRole.
 */
#include "monitoring/RecordDataSource.h"

QVariant ToQVariant(const Variant& value)
{
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Integer: return value.toInt();
    // int64_t may be long, a type QVariant has no constructor for.
    case VarType::Int64: return static_cast<qlonglong>(value.toInt64());
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime: return value.toDouble();
    case VarType::Boolean: return value.toBool();
    case VarType::String: return QString::fromStdString(value.toString());
    }
    return {};
}
