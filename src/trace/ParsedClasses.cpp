#include "trace/ParsedClasses.h"

#include <atomic>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace {

using F = TraceField<RParsed>;
using C = TraceColumn<RParsed>;
using T = TraceColumnType;

// Texts that repeat from event to event are stored once; the others are unique as a rule and
// are not worth a table entry.
bool IsSharedText(int field)
{
    static const std::array<bool, kParsedCellCount> shared = [] {
        std::array<bool, kParsedCellCount> s{};
        s.fill(true);
        const auto& fields = ParsedFields();
        for (int i = 0; i < kParsedCellCount; ++i) {
            const auto m = fields[size_t(i)].Member;
            if (m == &RParsed::NotParsed || m == &RParsed::Parameters || m == &RParsed::TableStatistic)
                s[size_t(i)] = false;
        }
        return s;
    }();
    return shared[size_t(field)];
}

int FieldIndexOf(Variant RParsed::*member)
{
    const auto& fields = ParsedFields();
    for (int i = 0; i < kParsedCellCount; ++i)
        if (fields[size_t(i)].Member == member) return i;
    return -1;
}

// Texts in large blocks: [4-byte length][bytes], never moved while a holder lives. A worker
// packs into a store of its own and the list then holds that store's blocks as well, so a record
// packed on the worker stays valid in the list.
class TextStore {
public:
    const char* Put(std::string_view text, bool shared)
    {
        if (shared) {
            if (auto it = interned_.find(text); it != interned_.end()) return it->second;
        }
        const size_t need = sizeof(uint32_t) + text.size();
        if (blocks_.empty() || blocks_.back().capacity - used_ < need) {
            const size_t capacity = std::max(kBlockBytes, need);
            blocks_.push_back({std::shared_ptr<char[]>(new char[capacity]), capacity});
            held_->push_back(blocks_.back().data);
            used_ = 0;
        }
        char* at = blocks_.back().data.get() + used_;
        const uint32_t length = static_cast<uint32_t>(text.size());
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, text.data(), text.size());
        used_ += need;
        if (shared) interned_.emplace(std::string_view(at + sizeof length, text.size()), at);
        return at;
    }
    static std::string_view View(const char* stored)
    {
        uint32_t length;
        std::memcpy(&length, stored, sizeof length);
        return {stored + sizeof length, length};
    }
    void Clear()
    {
        Forget();
        adopted_.clear();
    }
    // Keeps every block that holds a text now alive, through a later Clear too.
    std::shared_ptr<const void> Pin() const { return held_; }
    // Holds the blocks of `from` that it does not hold yet; `from` goes on writing into its last
    // block, past the bytes that any record handed over refers to.
    void Adopt(TextStore& from)
    {
        for (; from.handedOver_ < from.blocks_.size(); ++from.handedOver_) {
            adopted_.push_back(from.blocks_[from.handedOver_]);
            held_->push_back(from.blocks_[from.handedOver_].data);
        }
    }
    void HandOverAgain() { handedOver_ = 0; }
    // Starts afresh; blocks handed over stay with their holders.
    void Forget()
    {
        interned_.clear();
        blocks_.clear();
        used_ = 0;
        handedOver_ = 0;
        held_ = std::make_shared<std::vector<std::shared_ptr<char[]>>>();
    }
    size_t MemoryBytes() const
    {
        size_t bytes = interned_.size() * 48 + interned_.bucket_count() * 8;
        for (const Block& block : blocks_) bytes += block.capacity;
        for (const Block& block : adopted_) bytes += block.capacity;
        return bytes;
    }

private:
    struct Block {
        std::shared_ptr<char[]> data;
        size_t capacity;
    };
    static constexpr size_t kBlockBytes = size_t(1) << 20;
    std::vector<Block> blocks_;
    size_t used_ = 0;
    std::unordered_map<std::string_view, const char*> interned_;
    // Blocks of other stores that records of this one refer to.
    std::vector<Block> adopted_;
    // Blocks of this store that a holder already holds.
    size_t handedOver_ = 0;
    // Every block of this store and of the adopted ones, shared with the readers that pinned it;
    // replaced, not emptied, by Clear.
    std::shared_ptr<std::vector<std::shared_ptr<char[]>>> held_ = std::make_shared<std::vector<std::shared_ptr<char[]>>>();
};

struct Packed {
    uint64_t payload[kParsedCellCount];
    uint8_t tag[kParsedCellCount];
    bool hasHash;
    std::array<uint8_t, 16> hash;
    uint64_t sequence;
};

uint64_t DoubleBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

double BitsDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

Variant UnpackCell(uint8_t tag, uint64_t payload)
{
    switch (static_cast<VarType>(tag)) {
    case VarType::Empty: return {};
    case VarType::Null: return Variant::null();
    case VarType::Integer: return Variant(static_cast<int>(static_cast<int64_t>(payload)));
    case VarType::Int64: return Variant::fromInt64(static_cast<int64_t>(payload));
    case VarType::Double: return Variant(BitsDouble(payload));
    case VarType::Currency: return Variant::fromCurrency(static_cast<int64_t>(payload));
    case VarType::DateTime: return Variant::fromDateTime(BitsDouble(payload));
    case VarType::Boolean: return Variant(payload != 0);
    case VarType::String: {
        const char* stored = reinterpret_cast<const char*>(static_cast<uintptr_t>(payload));
        return Variant(std::string(TextStore::View(stored)));
    }
    }
    return {};
}

void PackRecord(const RParsed& parsed, uint64_t sequence, TextStore& texts, Packed& out)
{
    const auto& fields = ParsedFields();
    for (int i = 0; i < kParsedCellCount; ++i) {
        const Variant& cell = parsed.*fields[size_t(i)].Member;
        uint64_t payload = 0;
        switch (cell.type()) {
        case VarType::Empty:
        case VarType::Null: break;
        case VarType::Integer:
        case VarType::Int64: payload = static_cast<uint64_t>(cell.toInt64()); break;
        case VarType::Boolean: payload = cell.toBool() ? 1 : 0; break;
        case VarType::Currency: payload = static_cast<uint64_t>(cell.currencyScaled()); break;
        case VarType::Double:
        case VarType::DateTime: payload = DoubleBits(cell.toDouble()); break;
        case VarType::String:
            payload = reinterpret_cast<uintptr_t>(texts.Put(cell.toString(), IsSharedText(i)));
            break;
        }
        out.payload[i] = payload;
        out.tag[i] = static_cast<uint8_t>(cell.type());
    }
    out.hasHash = parsed.EventNameHash.size() == out.hash.size();
    out.hash.fill(0);
    if (out.hasHash) std::copy(parsed.EventNameHash.begin(), parsed.EventNameHash.end(), out.hash.begin());
    out.sequence = sequence;
}

}  // namespace

const std::array<TraceField<RParsed>, kParsedCellCount>& ParsedFields()
{
    static const std::array<F, kParsedCellCount> fields = {{
        {"ID", &RParsed::ID},
        {"TimeStamp", &RParsed::TimeStamp},
        {"TraceID", &RParsed::TraceID},
        {"EventName", &RParsed::EventName},
        {"NotParsed", &RParsed::NotParsed},
        {"DatabaseName", &RParsed::DatabaseName},
        {"AttachmendID", &RParsed::AttachmendID},
        {"TransactionID", &RParsed::TransactionID},
        {"StatementID", &RParsed::StatementID},
        {"IsolationMode", &RParsed::IsolationMode},
        {"UserName", &RParsed::UserName},
        {"RoleName", &RParsed::RoleName},
        {"Charset", &RParsed::Charset},
        {"RemoteAddress", &RParsed::RemoteAddress},
        {"ProcessName", &RParsed::ProcessName},
        {"ProcessID", &RParsed::ProcessID},
        {"SQL", &RParsed::SQL},
        {"SQL_Hash", &RParsed::SQL_Hash},
        {"ExecutionPlan", &RParsed::ExecutionPlan},
        {"ProcedureName", &RParsed::ProcedureName},
        {"TriggerName", &RParsed::TriggerName},
        {"Parameters", &RParsed::Parameters},
        {"TriggerTableName", &RParsed::TriggerTableName},
        {"TriggerType", &RParsed::TriggerType},
        {"ExecTime", &RParsed::ExecTime},
        {"Reads", &RParsed::Reads},
        {"Writes", &RParsed::Writes},
        {"Fetches", &RParsed::Fetches},
        {"Marks", &RParsed::Marks},
        {"TableStatistic", &RParsed::TableStatistic},
        {"RecordFetched", &RParsed::RecordFetched},
    }};
    return fields;
}

const std::vector<TraceColumn<RParsed>>& ParsedColumns()
{
    static const std::vector<C> columns = {
        {0, "tvParsedNumber", "Nr.", T::Integer, &RParsed::ID},
        {1, "tvParsedTimeStamp", "Datum / Zeit", T::DateTime, &RParsed::TimeStamp},
        {2, "tvParsedTraceID", "Trace-ID", T::Text, &RParsed::TraceID},
        {3, "tvParsedEventName", "Event Name", T::Text, &RParsed::EventName},
        {4, "tvParsedNotParsed", "Diverses", T::Text, &RParsed::NotParsed},
        {5, "tvParsedDatabaseName", "Datenbank Name", T::Text, &RParsed::DatabaseName},
        {6, "tvParsedAttachmentID", "Attachment-ID", T::Integer, &RParsed::AttachmendID},
        {7, "tvParsedTransactionID", "Transaction-ID", T::Integer, &RParsed::TransactionID},
        {8, "tvParsedStatementID", "Statement-ID", T::Integer, &RParsed::StatementID},
        {9, "tvParsedIsolationMode", "Isolations Modus", T::Text, &RParsed::IsolationMode},
        {10, "tvParsedUserName", "Benutzer Name", T::Text, &RParsed::UserName},
        {11, "tvParsedRoleName", "Rollen Name", T::Text, &RParsed::RoleName},
        {12, "tvParsedCharset", "Zeichensatz", T::Text, &RParsed::Charset},
        {13, "tvParsedRemoteAddress", "Remote Adresse", T::Text, &RParsed::RemoteAddress},
        {14, "tvParsedProcessName", "Prozess Name", T::Text, &RParsed::ProcessName},
        {15, "tvParsedProcessID", "Prozess-ID", T::Integer, &RParsed::ProcessID},
        {16, "tvParsedSQL", "SQL", T::Text, &RParsed::SQL},
        {17, "tvParsedExecutionPlan", "Execution Plan", T::Text, &RParsed::ExecutionPlan},
        {18, "tvParsedProcedureName", "Procedure Name", T::Text, &RParsed::ProcedureName},
        {19, "tvParsedParameters", "Parameter", T::Text, &RParsed::Parameters},
        {20, "tvParsedTriggerName", "Trigger Name", T::Text, &RParsed::TriggerName},
        {21, "tvParsedTriggerTableName", "Trigger Tabellenname", T::Text, &RParsed::TriggerTableName},
        {22, "tvParsedTriggerType", "Triggertyp", T::Text, &RParsed::TriggerType},
        {23, "tvParsedExecTime", "Ausführungszeit [ms]", T::Integer, &RParsed::ExecTime},
        {24, "tvParsedReads", "Read(s)", T::Integer, &RParsed::Reads},
        {25, "tvParsedWrites", "Write(s)", T::Integer, &RParsed::Writes},
        {26, "tvParsedFetches", "Fetch(es)", T::Integer, &RParsed::Fetches},
        {27, "tvParsedMarks", "Mark(s)", T::Integer, &RParsed::Marks},
        {28, "tvParsedTableStatistic", "Tabellen Statistik", T::Text, &RParsed::TableStatistic},
        {29, "tvParsedRecordFetched", "Record Fetched", T::Text, &RParsed::RecordFetched},
    };
    return columns;
}

uint64_t NextListInstance()
{
    static std::atomic<uint64_t> instances{0};
    return ++instances;
}

struct TParsedList::Store {
    static constexpr size_t kChunk = 2048;
    std::vector<std::unique_ptr<Packed[]>> chunks;
    size_t count = 0;
    TextStore texts;
    std::vector<uint64_t> gaps;
    std::atomic<uint64_t> generation{0};
    const uint64_t instance = NextListInstance();

    Packed& At(size_t i) { return chunks[i / kChunk][i % kChunk]; }
    const Packed& At(size_t i) const { return chunks[i / kChunk][i % kChunk]; }

    Packed& Append()
    {
        if (count == chunks.size() * kChunk) chunks.emplace_back(new Packed[kChunk]);
        return At(count++);
    }
    void MoveDown(size_t from)  // opens a hole at `from` for an insert
    {
        Append();
        for (size_t i = count - 1; i > from; --i) At(i) = At(i - 1);
    }
    void Erase(size_t at)
    {
        for (size_t i = at; i + 1 < count; ++i) At(i) = At(i + 1);
        --count;
    }
    void Reset()
    {
        chunks.clear();
        count = 0;
        texts.Clear();
        gaps.clear();
        ++generation;
    }

    void Pack(const RParsed& parsed, uint64_t sequence, Packed& out) { PackRecord(parsed, sequence, texts, out); }

    RParsed Unpack(const Packed& p, const std::array<bool, kParsedCellCount>* only = nullptr) const
    {
        RParsed parsed;
        UnpackInto(p, only, parsed);
        return parsed;
    }
    void UnpackInto(const Packed& p, const std::array<bool, kParsedCellCount>* only, RParsed& parsed) const
    {
        const auto& fields = ParsedFields();
        for (int i = 0; i < kParsedCellCount; ++i)
            if (!only || (*only)[size_t(i)]) parsed.*fields[size_t(i)].Member = UnpackCell(p.tag[i], p.payload[i]);
        if (p.hasHash) parsed.EventNameHash.assign(p.hash.begin(), p.hash.end());
    }
};

TParsedList::TParsedList() : FList(std::make_unique<Store>())
{
    // Room for the first 20,000 events; the list grows past it chunk by chunk.
    FList->chunks.reserve(20000 / Store::kChunk + 1);
}

TParsedList::~TParsedList() = default;

int TParsedList::Count() const { return static_cast<int>(FList->count); }

int TParsedList::Add(const RParsed& parsed) { return AddSequenced(parsed, 0); }

int TParsedList::AddSequenced(const RParsed& parsed, uint64_t sequence)
{
    Packed packed;
    FList->Pack(parsed, sequence, packed);
    FList->Append() = packed;
    FModified = true;
    return Count() - 1;
}

void TParsedList::Insert(int index, const RParsed& parsed)
{
    if (index < 0 || index > Count()) RaiseTraceIndexError(index, Count());
    Packed packed;
    FList->Pack(parsed, 0, packed);
    FList->MoveDown(size_t(index));
    FList->At(size_t(index)) = packed;
    FModified = true;
}

void TParsedList::Delete(int index)
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    FList->Erase(size_t(index));
}

void TParsedList::ReleaseAllItems()
{
    FList->Reset();
    FModified = true;
}

namespace {
// The ID cell as a number for ordering; value-cell order puts Null and Empty first.
double SortKey(const Packed& p)
{
    const auto tag = static_cast<VarType>(p.tag[0]);
    switch (tag) {
    case VarType::Null: return -2e300;
    case VarType::Empty: return -1e300;
    case VarType::Double:
    case VarType::DateTime: return BitsDouble(p.payload[0]);
    case VarType::String: return UnpackCell(p.tag[0], p.payload[0]).toDouble();
    default: return static_cast<double>(static_cast<int64_t>(p.payload[0]));
    }
}
}  // namespace

void TParsedList::Sort()
{
    Store& s = *FList;
    const size_t n = s.count;
    std::vector<double> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = SortKey(s.At(i));
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    // Apply the permutation cycle by cycle, so the records move in place.
    std::vector<bool> placed(n, false);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start] || order[start] == start) continue;
        Packed held = s.At(start);
        size_t at = start;
        while (true) {
            placed[at] = true;
            const size_t from = order[at];
            if (from == start) {
                s.At(at) = held;
                break;
            }
            s.At(at) = s.At(from);
            at = from;
        }
    }
}

Variant TParsedList::FindParsed(const Variant& id) const
{
    const Store& s = *FList;
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const Packed& p = s.At(size_t(middle));
        const int c = Variant::compare(UnpackCell(p.tag[0], p.payload[0]) - id, Variant(0));
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) found = true;
        }
    }
    return found ? Variant(low) : Variant::null();
}

RParsed TParsedList::GetParsed(int index) const
{
    if (index < 0) RaiseTraceIndexError(index, Count());
    if (index >= Count()) return RParsed{};
    return FList->Unpack(FList->At(size_t(index)));
}

namespace {
TCellView CellView(uint8_t tag, uint64_t payload)
{
    TCellView cell;
    if (static_cast<VarType>(tag) == VarType::String) {
        cell.IsText = true;
        cell.Text = TextStore::View(reinterpret_cast<const char*>(static_cast<uintptr_t>(payload)));
    } else {
        cell.Value = UnpackCell(tag, payload);
    }
    return cell;
}

}  // namespace

RParsedStatistics StatisticCellsOf(const RParsed& parsed)
{
    // The texts are copied once into a holder that the cells pin.
    const Variant RParsed::*const members[7] = {&RParsed::EventName, &RParsed::DatabaseName,  &RParsed::SQL,
                                                &RParsed::SQL_Hash,  &RParsed::ProcedureName, &RParsed::TriggerName,
                                                &RParsed::TableStatistic};
    auto texts = std::make_shared<std::array<std::string, 7>>();
    RParsedStatistics out;
    TCellView* const cells[7] = {&out.EventName, &out.DatabaseName,  &out.SQL,           &out.SQL_Hash,
                                 &out.ProcedureName, &out.TriggerName, &out.TableStatistic};
    for (size_t i = 0; i < 7; ++i) {
        const Variant& value = parsed.*members[i];
        if (value.isText()) {
            (*texts)[i] = value.toString();
            cells[i]->IsText = true;
            cells[i]->Text = (*texts)[i];
        } else {
            cells[i]->Value = value;
        }
    }
    out.TimeStamp = parsed.TimeStamp;
    out.ExecTime = parsed.ExecTime;
    out.Reads = parsed.Reads;
    out.Writes = parsed.Writes;
    out.Fetches = parsed.Fetches;
    out.Marks = parsed.Marks;
    out.EventNameHash = parsed.EventNameHash;
    out.Pin = std::move(texts);
    return out;
}

void TParsedList::GetStatisticCells(int index, RParsedStatistics& out) const
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    static const std::array<int, 13> at = [] {
        std::array<int, 13> fields{};
        int i = 0;
        for (auto m : {&RParsed::EventName, &RParsed::DatabaseName, &RParsed::SQL, &RParsed::SQL_Hash,
                       &RParsed::ProcedureName, &RParsed::TriggerName, &RParsed::TableStatistic, &RParsed::TimeStamp,
                       &RParsed::ExecTime, &RParsed::Reads, &RParsed::Writes, &RParsed::Fetches, &RParsed::Marks})
            fields[size_t(i++)] = FieldIndexOf(m);
        return fields;
    }();
    const Packed& p = FList->At(size_t(index));
    TCellView* const texts[7] = {&out.EventName, &out.DatabaseName,  &out.SQL,           &out.SQL_Hash,
                                 &out.ProcedureName, &out.TriggerName, &out.TableStatistic};
    for (size_t i = 0; i < 7; ++i) *texts[i] = CellView(p.tag[at[i]], p.payload[at[i]]);
    Variant* const values[6] = {&out.TimeStamp, &out.ExecTime, &out.Reads, &out.Writes, &out.Fetches, &out.Marks};
    for (size_t i = 0; i < 6; ++i) *values[i] = UnpackCell(p.tag[at[7 + i]], p.payload[at[7 + i]]);
    if (p.hasHash) out.EventNameHash.assign(p.hash.begin(), p.hash.end());
    else out.EventNameHash.clear();
    out.Pin = FList->texts.Pin();
}

void TParsedList::SetParsed(int index, const RParsed& parsed)
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    Packed packed;
    FList->Pack(parsed, FList->At(size_t(index)).sequence, packed);
    FList->At(size_t(index)) = packed;
    FModified = true;
}

Variant TParsedList::Field(int index, Variant RParsed::*member) const
{
    const int field = FieldIndexOf(member);
    if (index < 0 || index >= Count() || field < 0) return {};
    const Packed& p = FList->At(size_t(index));
    return UnpackCell(p.tag[field], p.payload[field]);
}

uint64_t TParsedList::Sequence(int index) const
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    return FList->At(size_t(index)).sequence;
}

void TParsedList::AddGap(uint64_t sequence) { FList->gaps.push_back(sequence); }
size_t TParsedList::GapCount() const { return FList->gaps.size(); }
uint64_t TParsedList::Gap(size_t index) const { return FList->gaps.at(index); }
uint64_t TParsedList::Generation() const { return FList->generation; }

struct TParsedBatch::Store {
    std::vector<Packed> records;
    std::vector<uint64_t> gaps;
    TextStore texts;
    // The list state the texts were last handed to.
    uint64_t listInstance = 0;
    uint64_t listGeneration = 0;
};

TParsedBatch::TParsedBatch() : FBatch(std::make_unique<Store>()) {}
TParsedBatch::~TParsedBatch() = default;

void TParsedBatch::BeginFor(const TParsedList& list)
{
    Store& b = *FBatch;
    if (b.listInstance == list.FList->instance && b.listGeneration == list.FList->generation) return;
    if (!b.records.empty()) return;  // AddBatch hands all texts over
    // The list was cleared (or is another): the texts of the last run are not shared further.
    b.texts.Forget();
    b.listInstance = list.FList->instance;
    b.listGeneration = list.FList->generation;
}

void TParsedBatch::Add(const RParsed& parsed, uint64_t sequence)
{
    Packed packed;
    PackRecord(parsed, sequence, FBatch->texts, packed);
    FBatch->records.push_back(packed);
}

void TParsedBatch::TurnIntoGaps()
{
    for (const Packed& packed : FBatch->records) FBatch->gaps.push_back(packed.sequence);
    FBatch->records.clear();
}

void TParsedBatch::AddGap(uint64_t sequence) { FBatch->gaps.push_back(sequence); }
size_t TParsedBatch::Count() const { return FBatch->records.size() + FBatch->gaps.size(); }

void TParsedBatch::DropEvents()
{
    FBatch->records.clear();
    FBatch->gaps.clear();
}

void TParsedList::AddBatch(TParsedBatch& batch)
{
    TParsedBatch::Store& b = *batch.FBatch;
    Store& s = *FList;
    if (b.listInstance != s.instance || b.listGeneration != s.generation) {
        // Cleared while the batch was packed: its records may refer to any of its blocks.
        b.texts.HandOverAgain();
        s.texts.Adopt(b.texts);
        b.texts.Forget();
        b.listInstance = s.instance;
        b.listGeneration = s.generation;
    } else {
        s.texts.Adopt(b.texts);
    }
    for (const Packed& packed : b.records) s.Append() = packed;
    s.gaps.insert(s.gaps.end(), b.gaps.begin(), b.gaps.end());
    if (!b.records.empty()) FModified = true;
    batch.DropEvents();
}

size_t TParsedList::MemoryBytes() const
{
    return FList->chunks.size() * Store::kChunk * sizeof(Packed) + FList->texts.MemoryBytes() +
           FList->gaps.capacity() * sizeof(uint64_t);
}
