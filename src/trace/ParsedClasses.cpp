#include "trace/ParsedClasses.h"

#include "trace/TraceText.h"

#include <atomic>
#include <cstring>
#include <numeric>
#include <stdexcept>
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

// A text at least this long is not copied into a block: the store holds the cell it came in, so
// the event, the rows built from it and every copy handed out share its one text.
constexpr size_t kHeldTextBytes = size_t(1) << 20;
// The length word of a held text; the address of the held cell follows it.
constexpr uint32_t kHeldTextMark = UINT32_MAX;

// Texts in large blocks: [4-byte length][bytes], never moved while a holder lives. A worker
// packs into a store of its own and the list then holds that store's blocks as well, so a record
// packed on the worker stays valid in the list.
class TextStore {
public:
    const char* Put(std::string_view text, bool shared)
    {
        if (text.size() >= kHeldTextMark) throw std::length_error("trace text too long");
        if (shared) {
            if (auto it = interned_.find(text); it != interned_.end()) return it->second;
        }
        const size_t need = sizeof(uint32_t) + text.size();
        char* at = Room(need);
        const uint32_t length = static_cast<uint32_t>(text.size());
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, text.data(), text.size());
        used_ += need;
        if (shared) interned_.emplace(std::string_view(at + sizeof length, text.size()), at);
        return at;
    }
    // The text of a text cell: a long one is held as the cell itself instead of copied.
    const char* PutCell(const Variant& cell, bool shared)
    {
        const std::string_view text = cell.textView();
        if (text.size() < kHeldTextBytes) return Put(text, shared);
        if (shared) {
            if (auto it = interned_.find(text); it != interned_.end()) return it->second;
        }
        auto held = std::make_shared<const Variant>(cell);
        const Variant* address = held.get();
        char* at = Reserve(sizeof kHeldTextMark + sizeof address);
        std::memcpy(at, &kHeldTextMark, sizeof kHeldTextMark);
        std::memcpy(at + sizeof kHeldTextMark, &address, sizeof address);
        held_->push_back(held);
        heldTexts_.push_back(std::move(held));
        if (shared) interned_.emplace(address->textView(), at);
        return at;
    }
    // Room for bytes that are no text (a packed record), in the same blocks.
    char* Reserve(size_t bytes)
    {
        char* at = Room(bytes);
        used_ += bytes;
        return at;
    }
    static std::string_view View(const char* stored)
    {
        uint32_t length;
        std::memcpy(&length, stored, sizeof length);
        if (length == kHeldTextMark) return HeldCell(stored)->textView();
        return {stored + sizeof length, length};
    }
    // The cell a long text is held as; nullptr for a text in the blocks.
    static const Variant* HeldCell(const char* stored)
    {
        uint32_t length;
        std::memcpy(&length, stored, sizeof length);
        if (length != kHeldTextMark) return nullptr;
        const Variant* cell;
        std::memcpy(&cell, stored + sizeof length, sizeof cell);
        return cell;
    }
    void Clear()
    {
        Forget();
        adopted_.clear();
        adoptedTexts_.clear();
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
        for (; from.textsHandedOver_ < from.heldTexts_.size(); ++from.textsHandedOver_) {
            adoptedTexts_.push_back(from.heldTexts_[from.textsHandedOver_]);
            held_->push_back(from.heldTexts_[from.textsHandedOver_]);
        }
    }
    void HandOverAgain()
    {
        handedOver_ = 0;
        textsHandedOver_ = 0;
    }
    // Starts afresh; blocks handed over stay with their holders.
    void Forget()
    {
        interned_.clear();
        blocks_.clear();
        heldTexts_.clear();
        used_ = 0;
        handedOver_ = 0;
        textsHandedOver_ = 0;
        held_ = std::make_shared<std::vector<std::shared_ptr<const void>>>();
    }
    size_t MemoryBytes() const
    {
        size_t bytes = interned_.size() * 48 + interned_.bucket_count() * 8;
        for (const Block& block : blocks_) bytes += block.capacity;
        for (const Block& block : adopted_) bytes += block.capacity;
        for (const auto& text : heldTexts_) bytes += text->textView().size();
        for (const auto& text : adoptedTexts_) bytes += text->textView().size();
        return bytes;
    }

private:
    char* Room(size_t need)
    {
        if (blocks_.empty() || blocks_.back().capacity - used_ < need) {
            const size_t capacity = std::max(kBlockBytes, need);
            blocks_.push_back({std::shared_ptr<char[]>(new char[capacity]), capacity});
            held_->push_back(blocks_.back().data);
            used_ = 0;
        }
        return blocks_.back().data.get() + used_;
    }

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
    // The long texts held as cells, this store's and those of other stores, as the blocks.
    std::vector<std::shared_ptr<const Variant>> heldTexts_;
    std::vector<std::shared_ptr<const Variant>> adoptedTexts_;
    size_t textsHandedOver_ = 0;
    // Every block and held text of this store and of the adopted ones, shared with the readers
    // that pinned it; replaced, not emptied, by Clear.
    std::shared_ptr<std::vector<std::shared_ptr<const void>>> held_ =
        std::make_shared<std::vector<std::shared_ptr<const void>>>();
};

// A packed record, written once and never changed: its sequence number, a type nibble for each of
// the 31 cells and for the event-name digest, then the values of the cells that hold one, each in
// as few bytes as its type needs (a text and the digest as the address of their stored bytes).
// Records live in the text blocks beside their texts, so a reader that pinned the blocks may read
// one without the list's lock.
constexpr int kDigestCell = kParsedCellCount;  // the nibble after the 31 cells
constexpr size_t kTagBytes = (kParsedCellCount + 2) / 2;
constexpr size_t kHeaderBytes = sizeof(uint64_t) + kTagBytes;

// A table-statistics text stored in two parts: its header and asterisk lines, which repeat from
// event to event and are stored once, and its rows. The nibble lies outside the cell types.
constexpr VarType kSplitText = static_cast<VarType>(9);

size_t PayloadBytes(VarType type)
{
    if (type == kSplitText) return 16;
    switch (type) {
    case VarType::Empty:
    case VarType::Null: return 0;
    case VarType::Boolean: return 1;
    case VarType::Integer: return 4;
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime:
    case VarType::String: return 8;
    }
    return 0;
}

VarType TagAt(const char* record, int cell)
{
    const uint8_t byte = static_cast<uint8_t>(record[sizeof(uint64_t) + size_t(cell / 2)]);
    return static_cast<VarType>(cell % 2 ? byte >> 4 : byte & 0x0f);
}

uint64_t SequenceOf(const char* record)
{
    uint64_t sequence;
    std::memcpy(&sequence, record, sizeof sequence);
    return sequence;
}

template <class T>
T ReadAt(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Where each cell's value starts; the digest's at kDigestCell.
using CellOffsets = std::array<const char*, kParsedCellCount + 1>;

void LocateCells(const char* record, CellOffsets& at)
{
    const char* next = record + kHeaderBytes;
    for (int i = 0; i <= kDigestCell; ++i) {
        at[size_t(i)] = next;
        next += PayloadBytes(TagAt(record, i));
    }
}

const char* LocateCell(const char* record, int cell)
{
    const char* next = record + kHeaderBytes;
    for (int i = 0; i < cell; ++i) next += PayloadBytes(TagAt(record, i));
    return next;
}

const char* StoredText(const char* at) { return reinterpret_cast<const char*>(ReadAt<uintptr_t>(at)); }

// A stored text as a cell: a held one shares its text, any other is copied out of its block.
Variant StoredCell(const char* stored)
{
    if (const Variant* held = TextStore::HeldCell(stored)) return *held;
    return Variant(TextStore::View(stored));
}

Variant UnpackCell(VarType tag, const char* at)
{
    if (tag == kSplitText) {
        std::string text(TextStore::View(StoredText(at)));
        text.append(TextStore::View(StoredText(at + 8)));
        return Variant(std::move(text));
    }
    switch (tag) {
    case VarType::Empty: return {};
    case VarType::Null: return Variant::null();
    case VarType::Integer: return Variant(ReadAt<int32_t>(at));
    case VarType::Int64: return Variant::fromInt64(ReadAt<int64_t>(at));
    case VarType::Double: return Variant(ReadAt<double>(at));
    case VarType::Currency: return Variant::fromCurrency(ReadAt<int64_t>(at));
    case VarType::DateTime: return Variant::fromDateTime(ReadAt<double>(at));
    case VarType::Boolean: return Variant(*at != 0);
    case VarType::String: return StoredCell(StoredText(at));
    }
    return {};
}

// A cell's text read only as far as a view shows it, before anything is copied.
Variant ShownCell(VarType tag, const char* at)
{
    if (tag != VarType::String && tag != kSplitText) return UnpackCell(tag, at);
    const std::string_view head = TextStore::View(StoredText(at));
    if (tag == VarType::String) return Variant(head.substr(0, kTraceViewPrefixBytes));
    std::string shown(head.substr(0, kTraceViewPrefixBytes));
    shown.append(TextStore::View(StoredText(at + 8)).substr(0, kTraceViewPrefixBytes - shown.size()));
    return Variant(shown);
}

Variant UnpackField(const char* record, int cell) { return UnpackCell(TagAt(record, cell), LocateCell(record, cell)); }

char* WritePayload(char* at, const Variant& cell, const char* text)
{
    switch (cell.type()) {
    case VarType::Empty:
    case VarType::Null: return at;
    case VarType::Boolean: *at = cell.toBool() ? 1 : 0; return at + 1;
    case VarType::Integer: {
        const int32_t v = static_cast<int32_t>(cell.toInt64());
        std::memcpy(at, &v, sizeof v);
        return at + sizeof v;
    }
    case VarType::Int64:
    case VarType::Currency: {
        const int64_t v = cell.type() == VarType::Currency ? cell.currencyScaled() : cell.toInt64();
        std::memcpy(at, &v, sizeof v);
        return at + sizeof v;
    }
    case VarType::Double:
    case VarType::DateTime: {
        const double v = cell.toDouble();
        std::memcpy(at, &v, sizeof v);
        return at + sizeof v;
    }
    case VarType::String: {
        const uintptr_t v = reinterpret_cast<uintptr_t>(text);
        std::memcpy(at, &v, sizeof v);
        return at + sizeof v;
    }
    }
    return at;
}

// Where the rows of a table-statistics text begin, after its header and asterisk lines; 0 when
// it does not begin with both.
size_t TableRowsStart(std::string_view text)
{
    const size_t first = text.find('\n');
    if (first == text.npos || text.substr(0, first).find("Table") == text.npos) return 0;
    const size_t second = text.find('\n', first + 1);
    if (second == text.npos || text.substr(first + 1, second - first).find("*****************") == text.npos) return 0;
    return second + 1;
}

const char* PackRecord(const RParsed& parsed, uint64_t sequence, TextStore& texts)
{
    static const int tableStatistic = FieldIndexOf(&RParsed::TableStatistic);
    const auto& fields = ParsedFields();
    std::array<const char*, kParsedCellCount + 1> stored{};
    std::array<uint8_t, kTagBytes> tags{};
    size_t bytes = kHeaderBytes;
    const auto tag = [&](int cell, VarType type) {
        tags[size_t(cell / 2)] |= static_cast<uint8_t>(static_cast<uint8_t>(type) << (cell % 2 ? 4 : 0));
        bytes += PayloadBytes(type);
    };
    const char* tableRows = nullptr;
    for (int i = 0; i < kParsedCellCount; ++i) {
        const Variant& cell = parsed.*fields[size_t(i)].Member;
        if (!cell.isText()) {
            tag(i, cell.type());
            continue;
        }
        const std::string_view text = cell.textView();
        if (const size_t rows = i == tableStatistic ? TableRowsStart(text) : 0) {
            stored[size_t(i)] = texts.Put(text.substr(0, rows), true);
            tableRows = texts.Put(text.substr(rows), false);
            tag(i, kSplitText);
        } else {
            stored[size_t(i)] = texts.PutCell(cell, IsSharedText(i));
            tag(i, cell.type());
        }
    }
    // The digest as stored bytes of its own, shared: a few dozen event names give all digests.
    const bool hasDigest = !parsed.EventNameHash.empty();
    if (hasDigest) {
        stored[kDigestCell] = texts.Put(std::string_view(reinterpret_cast<const char*>(parsed.EventNameHash.data()),
                                                         parsed.EventNameHash.size()),
                                        true);
        tag(kDigestCell, VarType::String);
    }
    char* record = texts.Reserve(bytes);
    std::memcpy(record, &sequence, sizeof sequence);
    std::memcpy(record + sizeof sequence, tags.data(), tags.size());
    char* at = record + kHeaderBytes;
    for (int i = 0; i < kParsedCellCount; ++i) {
        at = WritePayload(at, parsed.*fields[size_t(i)].Member, stored[size_t(i)]);
        if (i == tableStatistic && tableRows) at = WritePayload(at, parsed.TableStatistic, tableRows);
    }
    if (hasDigest) WritePayload(at, Variant(std::string()), stored[kDigestCell]);
    return record;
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
    // The records by position: addresses of packed records, in chunks that never move, so the
    // table grows without copying and a sort or insert moves addresses only.
    static constexpr size_t kChunk = 4096;
    std::vector<std::unique_ptr<const char*[]>> chunks;
    size_t count = 0;
    TextStore texts;
    std::vector<uint64_t> gaps;
    std::atomic<uint64_t> generation{0};
    const uint64_t instance = NextListInstance();

    const char*& At(size_t i) { return chunks[i / kChunk][i % kChunk]; }
    const char* At(size_t i) const { return chunks[i / kChunk][i % kChunk]; }

    void Append(const char* record)
    {
        if (count == chunks.size() * kChunk) chunks.emplace_back(new const char*[kChunk]);
        At(count++) = record;
    }
    void InsertAt(size_t at, const char* record)
    {
        Append(record);
        for (size_t i = count - 1; i > at; --i) At(i) = At(i - 1);
        At(at) = record;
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

    const char* Pack(const RParsed& parsed, uint64_t sequence) { return PackRecord(parsed, sequence, texts); }

    static RParsed Unpack(const char* record)
    {
        RParsed parsed;
        CellOffsets at;
        LocateCells(record, at);
        const auto& fields = ParsedFields();
        for (int i = 0; i < kParsedCellCount; ++i)
            parsed.*fields[size_t(i)].Member = UnpackCell(TagAt(record, i), at[size_t(i)]);
        if (TagAt(record, kDigestCell) == VarType::String) {
            const std::string_view digest = TextStore::View(StoredText(at[kDigestCell]));
            parsed.EventNameHash.assign(digest.begin(), digest.end());
        }
        return parsed;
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
    FList->Append(FList->Pack(parsed, sequence));
    FModified = true;
    return Count() - 1;
}

void TParsedList::Insert(int index, const RParsed& parsed)
{
    if (index < 0 || index > Count()) RaiseTraceIndexError(index, Count());
    FList->InsertAt(size_t(index), FList->Pack(parsed, 0));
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
double SortKey(const char* record)
{
    const char* at = record + kHeaderBytes;
    switch (TagAt(record, 0)) {
    case VarType::Null: return -2e300;
    case VarType::Empty: return -1e300;
    case VarType::Double:
    case VarType::DateTime: return ReadAt<double>(at);
    case VarType::String: return UnpackField(record, 0).toDouble();
    case VarType::Integer: return ReadAt<int32_t>(at);
    case VarType::Int64:
    case VarType::Currency: return static_cast<double>(ReadAt<int64_t>(at));
    case VarType::Boolean: return *at != 0 ? 1 : 0;
    }
    return 0;
}
}  // namespace

void TParsedList::Sort()
{
    Store& s = *FList;
    const size_t n = s.count;
    std::vector<std::pair<double, const char*>> keyed(n);
    for (size_t i = 0; i < n; ++i) keyed[i] = {SortKey(s.At(i)), s.At(i)};
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < n; ++i) s.At(i) = keyed[i].second;
}

Variant TParsedList::FindParsed(const Variant& id) const
{
    const Store& s = *FList;
    int low = 0, high = Count() - 1;
    bool found = false;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const int c = Variant::compare(UnpackField(s.At(size_t(middle)), 0) - id, Variant(0));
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
    return Store::Unpack(FList->At(size_t(index)));
}

namespace {
TCellView CellView(VarType tag, const char* at)
{
    TCellView cell;
    if (tag == kSplitText) {
        cell.IsText = true;
        cell.Text = TextStore::View(StoredText(at));
        cell.TextTail = TextStore::View(StoredText(at + 8));
    } else if (tag == VarType::String) {
        cell.IsText = true;
        cell.Text = TextStore::View(StoredText(at));
        cell.Held = TextStore::HeldCell(StoredText(at));
    } else {
        cell.Value = UnpackCell(tag, at);
    }
    return cell;
}

// The cells the statistics read, by position in the record.
const std::array<int, 13>& StatisticFieldIndexes()
{
    static const std::array<int, 13> at = [] {
        std::array<int, 13> fields{};
        int i = 0;
        for (auto m : {&RParsed::EventName, &RParsed::DatabaseName, &RParsed::SQL, &RParsed::SQL_Hash,
                       &RParsed::ProcedureName, &RParsed::TriggerName, &RParsed::TableStatistic, &RParsed::TimeStamp,
                       &RParsed::ExecTime, &RParsed::Reads, &RParsed::Writes, &RParsed::Fetches, &RParsed::Marks})
            fields[size_t(i++)] = FieldIndexOf(m);
        return fields;
    }();
    return at;
}

}  // namespace

RParsedStatistics StatisticCellsOf(const RParsed& parsed)
{
    // Packed once into a store of its own that the cells pin.
    auto texts = std::make_shared<TextStore>();
    RParsedStatistics out;
    TParsedList::StatisticCellsOf(TParsedRecord{PackRecord(parsed, 0, *texts)}, out);
    out.Pin = texts;
    return out;
}

void TParsedList::StatisticCellsOf(TParsedRecord record, RParsedStatistics& out)
{
    const auto& at = StatisticFieldIndexes();
    CellOffsets cells;
    LocateCells(record.Bytes, cells);
    const auto cell = [&](int i) { return CellView(TagAt(record.Bytes, at[size_t(i)]), cells[size_t(at[size_t(i)])]); };
    TCellView* const texts[7] = {&out.EventName, &out.DatabaseName,  &out.SQL,           &out.SQL_Hash,
                                 &out.ProcedureName, &out.TriggerName, &out.TableStatistic};
    for (int i = 0; i < 7; ++i) *texts[i] = cell(i);
    Variant* const values[6] = {&out.TimeStamp, &out.ExecTime, &out.Reads, &out.Writes, &out.Fetches, &out.Marks};
    for (int i = 0; i < 6; ++i) *values[i] = cell(7 + i).Value;
    if (TagAt(record.Bytes, kDigestCell) == VarType::String) {
        const std::string_view digest = TextStore::View(StoredText(cells[kDigestCell]));
        out.EventNameHash = {reinterpret_cast<const uint8_t*>(digest.data()), digest.size()};
    } else {
        out.EventNameHash = {};
    }
}

TParsedRecord TParsedList::Record(int index) const
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    return {FList->At(size_t(index))};
}

std::shared_ptr<const void> TParsedList::Pin() const { return FList->texts.Pin(); }

void TParsedList::GetStatisticCells(int index, RParsedStatistics& out) const
{
    StatisticCellsOf(Record(index), out);
    out.Pin = Pin();
}

void TParsedList::SetParsed(int index, const RParsed& parsed)
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    FList->At(size_t(index)) = FList->Pack(parsed, SequenceOf(FList->At(size_t(index))));
    FModified = true;
}

Variant TParsedList::Field(int index, Variant RParsed::*member) const
{
    const int field = FieldIndexOf(member);
    if (index < 0 || index >= Count() || field < 0) return {};
    return UnpackField(FList->At(size_t(index)), field);
}

Variant TParsedList::ShownField(int index, Variant RParsed::*member) const
{
    const int field = FieldIndexOf(member);
    if (index < 0 || index >= Count() || field < 0) return {};
    const char* record = FList->At(size_t(index));
    return ShownCell(TagAt(record, field), LocateCell(record, field));
}

TCellView TParsedList::FieldView(int index, Variant RParsed::*member) const
{
    const int field = FieldIndexOf(member);
    if (index < 0 || index >= Count() || field < 0) return {};
    const char* record = FList->At(size_t(index));
    return CellView(TagAt(record, field), LocateCell(record, field));
}

uint64_t TParsedList::Sequence(int index) const
{
    if (index < 0 || index >= Count()) RaiseTraceIndexError(index, Count());
    return SequenceOf(FList->At(size_t(index)));
}

void TParsedList::AddGap(uint64_t sequence) { FList->gaps.push_back(sequence); }
size_t TParsedList::GapCount() const { return FList->gaps.size(); }
uint64_t TParsedList::Gap(size_t index) const { return FList->gaps.at(index); }
uint64_t TParsedList::Generation() const { return FList->generation; }

struct TParsedBatch::Store {
    std::vector<const char*> records;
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
    FBatch->records.push_back(PackRecord(parsed, sequence, FBatch->texts));
}

void TParsedBatch::TurnIntoGaps()
{
    for (const char* record : FBatch->records) FBatch->gaps.push_back(SequenceOf(record));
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
    for (const char* record : b.records) s.Append(record);
    s.gaps.insert(s.gaps.end(), b.gaps.begin(), b.gaps.end());
    if (!b.records.empty()) FModified = true;
    batch.DropEvents();
}

size_t TParsedList::MemoryBytes() const
{
    return FList->chunks.size() * Store::kChunk * sizeof(const char*) + FList->texts.MemoryBytes() +
           FList->gaps.capacity() * sizeof(uint64_t);
}
