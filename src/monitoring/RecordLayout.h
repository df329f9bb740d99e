#pragma once
// The column table of a record: every field with its name, its value type and the column ID under
// which grids, exports and the memory estimate reach it. One table per record type drives all of
// them, so a field is named once and no reader needs a switch of its own.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "monitoring/SharedText.h"
#include "platform/Variant.h"

// Column ID of a field that no grid column shows.
inline constexpr int kNoColumn = -1;

enum class FieldType {
    Value,     // a value cell
    Text,      // a shared text; read as a String value
    DateTime,  // days since 1899-12-30 as a double; read as a DateTime value
    Int32,
    Int64,
    Boolean,
};

template <class R>
struct RecordField {
    using Member = std::variant<Variant R::*, SharedText R::*, double R::*, int32_t R::*, int64_t R::*, bool R::*>;

    const char* name;
    int columnId;
    FieldType type;
    Member member;

    // The field as a value cell: texts as String, date-times as DateTime, numbers as numbers.
    Variant value(const R& record) const
    {
        switch (type) {
        case FieldType::Value: return record.*std::get<Variant R::*>(member);
        case FieldType::Text: return Variant((record.*std::get<SharedText R::*>(member)).str());
        case FieldType::DateTime: return Variant::fromDateTime(record.*std::get<double R::*>(member));
        case FieldType::Int32: return Variant(static_cast<int>(record.*std::get<int32_t R::*>(member)));
        case FieldType::Int64: return Variant::fromInt64(record.*std::get<int64_t R::*>(member));
        case FieldType::Boolean: return Variant(record.*std::get<bool R::*>(member));
        }
        return {};
    }

    // Value-cell fields read by reference, for readers that must not copy a text per cell.
    const Variant* cell(const R& record) const
    {
        return type == FieldType::Value ? &(record.*std::get<Variant R::*>(member)) : nullptr;
    }
    const SharedText* text(const R& record) const
    {
        return type == FieldType::Text ? &(record.*std::get<SharedText R::*>(member)) : nullptr;
    }
};

template <class R>
class RecordLayout {
public:
    explicit RecordLayout(std::vector<RecordField<R>> fields) : fields_(std::move(fields))
    {
        int maxId = -1;
        for (const auto& f : fields_) maxId = std::max(maxId, f.columnId);
        byColumn_.assign(static_cast<size_t>(maxId + 1), nullptr);
        for (const auto& f : fields_) {
            if (f.columnId == kNoColumn) continue;
            if (byColumn_[static_cast<size_t>(f.columnId)])
                throw std::logic_error(std::string("column ID given twice: ") + f.name);
            byColumn_[static_cast<size_t>(f.columnId)] = &f;
        }
    }
    RecordLayout(const RecordLayout&) = delete;
    RecordLayout& operator=(const RecordLayout&) = delete;

    // Every field in record order, shown or not.
    const std::vector<RecordField<R>>& fields() const { return fields_; }
    // Number of column IDs (the highest ID plus one).
    int columnCount() const { return static_cast<int>(byColumn_.size()); }
    // The field shown under a column ID, or nullptr for an ID outside the table.
    const RecordField<R>* column(int columnId) const
    {
        return columnId >= 0 && columnId < columnCount() ? byColumn_[static_cast<size_t>(columnId)] : nullptr;
    }
    const RecordField<R>* field(std::string_view name) const
    {
        for (const auto& f : fields_)
            if (name == f.name) return &f;
        return nullptr;
    }
    // The value shown under a column ID; Empty for an ID outside the table.
    Variant value(const R& record, int columnId) const
    {
        const auto* f = column(columnId);
        return f ? f->value(record) : Variant();
    }

private:
    std::vector<RecordField<R>> fields_;
    std::vector<const RecordField<R>*> byColumn_;
};

// Builds a column table in field order. Members of a shared block (declared in a base struct) are
// taken as members of the record itself.
template <class R>
class LayoutBuilder {
public:
    template <class C>
    LayoutBuilder& value(const char* name, int id, Variant C::*m)
    {
        return add(name, id, FieldType::Value, static_cast<Variant R::*>(m));
    }
    template <class C>
    LayoutBuilder& text(const char* name, int id, SharedText C::*m)
    {
        return add(name, id, FieldType::Text, static_cast<SharedText R::*>(m));
    }
    template <class C>
    LayoutBuilder& dateTime(const char* name, int id, double C::*m)
    {
        return add(name, id, FieldType::DateTime, static_cast<double R::*>(m));
    }
    template <class C>
    LayoutBuilder& int32(const char* name, int id, int32_t C::*m)
    {
        return add(name, id, FieldType::Int32, static_cast<int32_t R::*>(m));
    }
    template <class C>
    LayoutBuilder& int64(const char* name, int id, int64_t C::*m)
    {
        return add(name, id, FieldType::Int64, static_cast<int64_t R::*>(m));
    }
    template <class C>
    LayoutBuilder& boolean(const char* name, int id, bool C::*m)
    {
        return add(name, id, FieldType::Boolean, static_cast<bool R::*>(m));
    }

    // The fifteen record counters under consecutive IDs from firstId.
    LayoutBuilder& recordCounters(int firstId)
    {
        int id = firstId;
        value("Record_Seq_Reads", id++, &R::Record_Seq_Reads);
        value("Record_Idx_Reads", id++, &R::Record_Idx_Reads);
        value("Record_Inserts", id++, &R::Record_Inserts);
        value("Record_Updates", id++, &R::Record_Updates);
        value("Record_Deletes", id++, &R::Record_Deletes);
        value("Record_Backouts", id++, &R::Record_Backouts);
        value("Record_Purges", id++, &R::Record_Purges);
        value("Record_Expunges", id++, &R::Record_Expunges);
        value("Record_Locks", id++, &R::Record_Locks);
        value("Record_Waits", id++, &R::Record_Waits);
        value("Record_Conflicts", id++, &R::Record_Conflicts);
        value("Backversion_Reads", id++, &R::Backversion_Reads);
        value("Fragment_Reads", id++, &R::Fragment_Reads);
        value("Record_Rpt_Reads", id++, &R::Record_Rpt_Reads);
        return value("Record_IMGC", id, &R::Record_IMGC);
    }
    // Page counters, memory, the two percentages, then the record counters: 23 consecutive IDs.
    LayoutBuilder& statisticsBlock(int firstId)
    {
        int id = firstId;
        value("Reads", id++, &R::Reads);
        value("Writes", id++, &R::Writes);
        value("Fetches", id++, &R::Fetches);
        value("Marks", id++, &R::Marks);
        value("Used", id++, &R::Used);
        value("Allocated", id++, &R::Allocated);
        value("TableScan", id++, &R::TableScan);
        value("CacheHitRatio", id++, &R::CacheHitRatio);
        return recordCounters(id);
    }

    std::vector<RecordField<R>> take() { return std::move(fields_); }

private:
    template <class M>
    LayoutBuilder& add(const char* name, int id, FieldType type, M m)
    {
        fields_.push_back(RecordField<R>{name, id, type, typename RecordField<R>::Member(m)});
        return *this;
    }

    std::vector<RecordField<R>> fields_;
};

// What generic code (lists, data sources, exports) needs of a record type; specialised per record.
// layout(): the column table. key(): the text that tells one row from another in its list.
template <class R>
struct RecordTraits;
