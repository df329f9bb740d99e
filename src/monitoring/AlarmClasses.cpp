#include "monitoring/AlarmClasses.h"

#include <algorithm>

const RecordLayout<RAlarm>& RecordTraits<RAlarm>::layout()
{
    static const RecordLayout<RAlarm> layout(LayoutBuilder<RAlarm>()
        .value("ID", 0, &RAlarm::ID)
        .value("AlarmTyp", kNoColumn, &RAlarm::AlarmTyp)
        .value("TimeStamp", 1, &RAlarm::TimeStamp)
        .value("Typ", 2, &RAlarm::Typ)
        .value("User", 3, &RAlarm::User)
        .value("Process", 4, &RAlarm::Process)
        .value("ClientIP", 5, &RAlarm::ClientIP)
        .value("Details", 6, &RAlarm::Details)
        .value("Description", kNoColumn, &RAlarm::Description)
        .value("DescriptionHtml", kNoColumn, &RAlarm::DescriptionHtml)
        .value("Attachment_ID", kNoColumn, &RAlarm::Attachment_ID)
        .value("Transaction_ID", kNoColumn, &RAlarm::Transaction_ID)
        .value("Statement_ID", kNoColumn, &RAlarm::Statement_ID)
        .value("State", kNoColumn, &RAlarm::State)
        .value("ExecutionTime", kNoColumn, &RAlarm::ExecutionTime)
        .value("StartStatement", kNoColumn, &RAlarm::StartStatement)
        .value("ButtonColumn", 7, &RAlarm::ButtonColumn)
        .take());
    return layout;
}

int TAlarmsList::Comparer(const RAlarm& Left, const RAlarm& Right)
{
    return CompareAlarmKeys(Left.ID, Right.ID);
}

Variant TAlarmsList::FindAlarm(const Variant& ID) const
{
    thread_local RAlarm key{};
    key.ID = ID;
    return FoundIndex(FindIndex(key));
}

namespace {

// The alarm types a look-up by object asks for: the excessive table scan and the slow statement by
// their statement, the invalid charset by its attachment.
bool followsAnObject(int64_t type) { return type == 2 || type == 9 || type == 11; }
Variant RAlarm::*followedCell(int type) { return type == 9 ? &RAlarm::Attachment_ID : &RAlarm::Statement_ID; }

// The place a key starts its probe at, before the mask. In order, neighbouring IDs get neighbouring
// places: a cycle looks its alarms up in the order of the statement IDs, which the server hands out
// one after the other, so the look-ups walk the table rather than jump through it. IDs that pile
// up on the same places that way (a stride of the table's length) are scattered instead.
uint64_t startOf(int type, int64_t id, bool scattered)
{
    const uint64_t inOrder = (static_cast<uint64_t>(id) << 2) | static_cast<uint64_t>(type == 2 ? 0 : (type == 9 ? 1 : 2));
    if (!scattered) return inOrder;
    const uint64_t h = inOrder * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// A probe this long means the IDs pile up in order.
constexpr size_t kLongProbe = 32;

}  // namespace

int TAlarmsList::walk(int AlarmType, int64_t ObjectID) const
{
    const Variant id = Variant::fromInt64(ObjectID);
    const Variant type(AlarmType);
    Variant RAlarm::*const cell = followedCell(AlarmType);
    for (int i = 0; i < Count(); ++i) {
        const RAlarm& a = At(i);
        if (a.*cell == id && a.AlarmTyp == type) return i;
    }
    return -1;
}

bool TAlarmsList::indexAnswers(int AlarmType, int64_t ObjectID) const
{
    return ObjectID != -1 && odd_ <= 0 && followsAnObject(AlarmType);
}

int TAlarmsList::FindFollowing(int AlarmType, int64_t ObjectID) const
{
    if (!indexAnswers(AlarmType, ObjectID)) return walk(AlarmType, ObjectID);
    if (usedSlots_ == 0) return -1;
    const Slot& s = slots_[slotOf(AlarmType, ObjectID)];
    return s.type == kNone ? -1 : s.first;
}

void TAlarmsList::PrefetchFollowing(int AlarmType, int64_t ObjectID) const
{
    if (slots_.empty() || !indexAnswers(AlarmType, ObjectID)) return;
    __builtin_prefetch(&slots_[startOf(AlarmType, ObjectID, scattered_) & (slots_.size() - 1)]);
}

void TAlarmsList::PrefetchFollowingAlarm(int AlarmType, int64_t ObjectID) const
{
    if (slots_.empty() || !indexAnswers(AlarmType, ObjectID)) return;
    const Slot& s = slots_[slotOf(AlarmType, ObjectID)];
    if (s.type == kNone) return;
    // From the row's count, which stands before the record and is read first.
    const char* alarm = reinterpret_cast<const char*>(&At(s.first));
    for (size_t at = 0; at < sizeof(RAlarm) + 16; at += 64) __builtin_prefetch(alarm - 16 + at);
    __builtin_prefetch(alarm + sizeof(RAlarm) - 1);
}

void TAlarmsList::PrefetchFollowingPage(int AlarmType, int64_t ObjectID) const
{
    if (slots_.empty() || !indexAnswers(AlarmType, ObjectID)) return;
    const Slot& s = slots_[slotOf(AlarmType, ObjectID)];
    if (s.type == kNone) return;
    const char* inputs = reinterpret_cast<const char*>(At(s.first).PageInputs.get());
    if (!inputs) return;
    for (int line = 0; line < 4; ++line) __builtin_prefetch(inputs - 16 + 64 * line);
}

// A whole number compares with a whole number exactly, Empty as 0 and Null with none; every other
// cell compares by the conversion rules, which only the walk applies.
TAlarmsList::Following TAlarmsList::followingOf(const RAlarm& alarm)
{
    const Variant& type = alarm.AlarmTyp;
    if (type.isNullOrEmpty()) return {};
    if (!type.isWholeNumber()) return {0, kOdd};
    const int64_t typeNumber = type.wholeNumber();
    if (!followsAnObject(typeNumber)) return {};
    const int t = static_cast<int>(typeNumber);
    const Variant& id = alarm.*followedCell(t);
    if (id.isNull()) return {};
    if (id.isEmpty()) return {0, t};
    if (!id.isWholeNumber()) return {0, kOdd};
    if (id.wholeNumber() == -1) return {};  // found by the walk alone
    return {id.wholeNumber(), t};
}

size_t TAlarmsList::slotOf(int type, int64_t id, size_t* probed) const
{
    const size_t mask = slots_.size() - 1;
    size_t n = 0;
    for (size_t at = startOf(type, id, scattered_) & mask;; at = (at + 1) & mask, ++n) {
        const Slot& s = slots_[at];
        if (s.type == kNone || (s.type == type && s.id == id)) {
            if (probed) *probed = n;
            return at;
        }
    }
}

void TAlarmsList::placeSlots(size_t size)
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old)
        if (s.type != kNone) slots_[slotOf(s.type, s.id)] = s;
}

// Backward-shift deletion: the slots after it that probed past the freed one move up, so that a
// probe never stops short at a hole.
void TAlarmsList::freeSlot(size_t at)
{
    const size_t mask = slots_.size() - 1;
    size_t hole = at;
    for (size_t next = (hole + 1) & mask; slots_[next].type != kNone; next = (next + 1) & mask) {
        const size_t home = startOf(slots_[next].type, slots_[next].id, scattered_) & mask;
        // The entry may fill the hole unless its home lies cyclically in (hole, next].
        const bool homeBetween = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (homeBetween) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot{};
    --usedSlots_;
}

void TAlarmsList::follow(int index)
{
    const Following f = followingOf(At(index));
    following_[static_cast<size_t>(index)] = f;
    if (f.type == kOdd) ++odd_;
    if (f.type <= kNone) return;
    if ((usedSlots_ + 1) * 2 > slots_.size()) placeSlots(slots_.empty() ? 64 : slots_.size() * 2);
    size_t probed = 0;
    size_t at = slotOf(f.type, f.id, &probed);
    if (probed > kLongProbe && !scattered_) {
        scattered_ = true;
        placeSlots(slots_.size());
        at = slotOf(f.type, f.id);
    }
    Slot& s = slots_[at];
    if (s.type == kNone) {
        s = Slot{f.id, f.type, index, 1};
        ++usedSlots_;
        return;
    }
    ++s.count;
    s.first = std::min(s.first, index);
}

void TAlarmsList::unfollow(int index)
{
    const Following f = following_[static_cast<size_t>(index)];
    following_[static_cast<size_t>(index)] = Following{};
    if (f.type == kOdd) --odd_;
    if (f.type <= kNone) return;
    const size_t at = slotOf(f.type, f.id);
    Slot& s = slots_[at];
    if (--s.count == 0) {
        freeSlot(at);
        return;
    }
    if (s.first != index) return;
    // Two alarms followed one object: the next of them takes over.
    for (size_t i = static_cast<size_t>(index) + 1; i < following_.size(); ++i)
        if (following_[i].type == f.type && following_[i].id == f.id) {
            s.first = static_cast<int>(i);
            return;
        }
}

void TAlarmsList::rebuildFollowing()
{
    following_.assign(static_cast<size_t>(Count()), Following{});
    slots_.clear();
    usedSlots_ = 0;
    scattered_ = false;
    odd_ = 0;
    for (int i = 0; i < Count(); ++i) follow(i);
}

void TAlarmsList::rowAdded(int index)
{
    TSortedRecordList::rowAdded(index);
    following_.resize(static_cast<size_t>(Count()));
    follow(index);
}

void TAlarmsList::rowInserted(int index)
{
    TSortedRecordList::rowInserted(index);
    rebuildFollowing();
}

void TAlarmsList::rowDeleted(int index)
{
    TSortedRecordList::rowDeleted(index);
    rebuildFollowing();
}

void TAlarmsList::rowReplaced(int index, const RAlarm& before)
{
    TSortedRecordList::rowReplaced(index, before);
    // Changed in place, the record is its own before: what it was indexed under is kept apart.
    const Following now = followingOf(At(index)), was = following_[static_cast<size_t>(index)];
    if (now.type == was.type && now.id == was.id) return;
    unfollow(index);
    follow(index);
}

void TAlarmsList::rowsCleared()
{
    TSortedRecordList::rowsCleared();
    following_.clear();
    slots_.clear();
    usedSlots_ = 0;
    scattered_ = false;
    odd_ = 0;
}

void TAlarmsList::rowsReordered()
{
    TSortedRecordList::rowsReordered();
    rebuildFollowing();
}
