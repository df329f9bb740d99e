/*
 * Runs SQL text with named parameters and turns the result into rows of Variant values held in
 * memory. Both open() and execute() drop the old rows, prepare the statement if the kept one no
 * longer fits, start the transaction and go through fetchAll(), which sends the message from
 * buildInput() and decodes the answers with decodeRow(). Parameter values live in params_ and are
 * read anew at each execution, while paramOrder_ links them to the "?" marks. The statement
 * depends on one attachment, so its serial number is kept to detect a re-attach.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/FbClient.h"
#include "platform/FbClientInternal.h"

using namespace Firebird;
using fbdetail::Status;

namespace {

// Type numbers of servers 4.0 and later, unknown to the 3.0 headers.
constexpr unsigned sqlTimestampTz = 32754;
// These are even numbers because describeOutput() clears the lowest bit before a type is compared.
constexpr unsigned sqlTimeTz = 32756;
constexpr unsigned sqlTimestampTzEx = 32748;
constexpr unsigned sqlTimeTzEx = 32750;

// Day 0 of the value cell (1899-12-30) is day 15018 of the server's calendar (1858-11-17).
constexpr double serverDayOfCellDayZero = 15018.0;
// The server counts time of day in units of 1/10000 second, so a day has 864,000,000 of them.
constexpr double timeUnitsPerDay = 86400.0 * 10000.0;

std::string upper(std::string s)
{
    // The cast is needed because toupper is undefined for negative values, which plain char gives
    // for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Replaces ":Name" by "?" for the names in params (outside quotes and comments), in order.
std::string bindNamedParameters(const std::string& sql, const std::unordered_map<std::string, Variant>& params,
                                std::vector<std::string>& order)
{
    order.clear();
    // Without parameters the text goes to the server unchanged, colons included.
    if (params.empty())
        return sql;
    std::string out;
    out.reserve(sql.size());
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        char c = sql[i];
        // Copies a quoted part whole, so a colon in it is never taken for a parameter. A doubled
        // quote, as in 'it''s', stays inside the literal. When the closing quote is missing j ends
        // at n, and the min() keeps the copy within the text.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.append(sql, i, std::min(j + 1, n) - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line feed is left for the next round, so a comment ends where it did in the
            // source. An unclosed comment, here or below, runs to the end of the text.
            size_t j = sql.find('\n', i);
            j = (j == std::string::npos) ? n : j;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = (j == std::string::npos) ? n : j + 2;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_') &&
                   (i == 0 || !isNameChar(sql[i - 1]))) {
            // With ID set, "A = :id OR B = :id" becomes "A = ? OR B = ?" and order holds ID twice,
            // one entry for each mark. A colon right after a name character does not start a
            // parameter.
            size_t j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            std::string name = upper(sql.substr(i + 1, j - i - 1));
            if (params.count(name)) {
                order.push_back(name);
                out += '?';
            } else {
                // A name without a value stays in the text as written, which leaves the server to
                // accept or refuse it.
                out.append(sql, i, j - i);
            }
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

template <typename T>
T readAt(const unsigned char* buf, unsigned offset)
{
    T v;
    // Copying the bytes avoids reading through a cast pointer, which would need an aligned
    // address; message buffers are plain byte arrays.
    std::memcpy(&v, buf + offset, sizeof v);
    return v;
}

template <typename T>
void writeAt(unsigned char* buf, unsigned offset, T v)
{
    std::memcpy(buf + offset, &v, sizeof v);
}

double cellDateTime(ISC_DATE date, ISC_TIME time)
{
    // Date 15019 with time 432,000,000 gives 1 + 0.5 = 1.5, noon on 1899-12-31. The time is added
    // even for days before the zero day, and buildInput() reverses this with floor().
    return (static_cast<double>(date) - serverDayOfCellDayZero) + static_cast<double>(time) / timeUnitsPerDay;
}

Variant scaledNumber(int64_t raw, int scale)
{
    if (scale == 0)
        return Variant::fromInt64(raw);
    // Up to four decimals fit the currency form, which counts ten-thousandths, without rounding.
    // Raw 12345 at scale -2 is 123.45: the factor is 10^(4-2) = 100 and 1234500 is stored.
    if (scale >= -4) {
        int64_t factor = 1;
        for (int k = 0; k < 4 + scale; ++k)
            factor *= 10;
        return Variant::fromCurrency(raw * factor);
    }
    // More than four decimals do not fit that form, so the value becomes a double: 1234567 at
    // scale -6 gives about 1.234567.
    double v = static_cast<double>(raw);
    for (int k = 0; k < -scale; ++k)
        v /= 10.0;
    return Variant(v);
}

std::string trimTrailingBlanks(std::string s)
{
    // CHAR values arrive padded to the column length. A value of blanks alone becomes the empty
    // string.
    size_t end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

constexpr unsigned charsetOctets = 1;

}  // namespace

FbQuery::~FbQuery() { releaseStatement(); }

void FbQuery::setSql(std::string sql)
{
    // Setting the same text again keeps the fetched rows and the cursor position.
    if (sql == sql_)
        return;
    sql_ = std::move(sql);
    // The old statement is not freed here; ensurePrepared() replaces it when it sees that the text
    // differs.
    close();
}

void FbQuery::setSqlLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
    setSql(std::move(text));
}

// Names are stored in upper case, matching the lookup in bindNamedParameters(). A new value takes
// effect at the next execution and needs no new prepare, as the prepared text holds only a "?".
void FbQuery::setParam(const std::string& name, Variant value) { params_[upper(name)] = std::move(value); }

// Resets what ties the query to an attachment. Rows already fetched stay readable, because
// decodeRow() copied their values.
void FbQuery::releaseStatement()
{
    if (outMeta_)
        outMeta_->release();
    outMeta_ = nullptr;
    if (stmt_)
        stmt_->release();  // frees the statement on a live attachment; a dead one lost it already
    stmt_ = nullptr;
    conn_ = nullptr;
    serial_ = 0;
    columns_.clear();
}

void FbQuery::unprepare()
{
    close();
    releaseStatement();
    preparedSql_.clear();
    preparedFrom_.clear();
}

void FbQuery::prepare(FbTransaction& tr) { ensurePrepared(tr); }

void FbQuery::ensurePrepared(FbTransaction& tr)
{
    FbConnection& conn = tr.connection();
    std::vector<std::string> order;
    std::string text = bindNamedParameters(sql_, params_, order);
    // The statement is reused only for the same connection, the same attach and the same text
    // after parameter replacement. The connection pointer alone would not do: after a re-attach it
    // is unchanged although the statement belongs to the old attachment.
    if (stmt_ && conn_ == &conn && serial_ == conn.attachmentSerial() && text == preparedSql_)
        return;
    releaseStatement();
    // Must come before conn.handle() is used, since start() throws when the connection is not
    // open.
    tr.start();
    Status st(conn.library());
    IStatement* s = conn.handle()->prepare(st.get(), tr.handle(), static_cast<unsigned>(text.size()), text.c_str(),
                                           static_cast<unsigned>(conn.definition().dialect),
                                           IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed())
        conn.raise(st.error());
    // Stored only after success, so a failed prepare leaves stmt_ null and the next call prepares
    // again.
    stmt_ = s;
    conn_ = &conn;
    serial_ = conn.attachmentSerial();
    preparedSql_ = text;
    preparedFrom_ = sql_;
    paramOrder_ = std::move(order);
    describeOutput();
}

void FbQuery::describeOutput()
{
    Status st(conn_->library());
    outMeta_ = stmt_->getOutputMetadata(st.get());
    if (st.failed())
        conn_->raise(st.error());
    unsigned count = outMeta_->getCount(st.get());
    fieldNames_.clear();
    columns_.clear();
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        // The lowest bit marks a nullable column and is no part of the type: 449 and 448 both
        // become SQL_VARYING (448).
        c.type = outMeta_->getType(st.get(), i) & ~1u;
        c.scale = outMeta_->getScale(st.get(), i);
        c.subType = outMeta_->getSubType(st.get(), i);
        c.length = outMeta_->getLength(st.get(), i);
        c.charset = outMeta_->getCharSet(st.get(), i);
        // Offsets are valid for messages laid out by outMeta_, which is why fetchAll() passes that
        // same object when it executes or opens the cursor.
        c.offset = outMeta_->getOffset(st.get(), i);
        c.nullOffset = outMeta_->getNullOffset(st.get(), i);
        const char* alias = outMeta_->getAlias(st.get(), i);
        if (st.failed())
            conn_->raise(st.error());
        columns_.push_back(c);
        fieldNames_.push_back(alias ? alias : "");
    }
}

// Returns the input message and, in meta, its layout, which the caller must release. Without
// parameters the buffer is empty and meta stays null. The work takes two passes, because the
// offsets are known only once every type and length is set.
std::vector<unsigned char> FbQuery::buildInput(IMessageMetadata*& meta)
{
    meta = nullptr;
    Status st(conn_->library());
    IMessageMetadata* described = stmt_->getInputMetadata(st.get());
    if (st.failed())
        conn_->raise(st.error());
    unsigned count = described->getCount(st.get());
    if (count == 0) {
        described->release();
        return {};
    }
    // The counts can differ when the text also holds a plain "?" that no named parameter accounts
    // for.
    if (count != paramOrder_.size()) {
        described->release();
        throw FbError("FbError", "The statement has " + std::to_string(count) + " parameters, but " +
                                     std::to_string(paramOrder_.size()) + " are bound");
    }
    IMetadataBuilder* b = described->getBuilder(st.get());
    described->release();
    if (st.failed())
        conn_->raise(st.error());
    for (unsigned i = 0; i < count; ++i) {
        const Variant& v = params_.at(paramOrder_[i]);
        switch (v.type()) {
        case VarType::String:
            // Each parameter is described by the type of its value, and the server converts it to
            // what the statement expects. The + 1 marks it as nullable.
            b->setType(st.get(), i, SQL_VARYING + 1);
            b->setLength(st.get(), i, static_cast<unsigned>(v.toString().size()));
            break;
        case VarType::Integer:
        case VarType::Int64:
        case VarType::Boolean:
            b->setType(st.get(), i, SQL_INT64 + 1);
            b->setLength(st.get(), i, sizeof(int64_t));
            // The builder starts from the server's description, so the scale must be reset: with
            // an inherited scale of -2, the integer 5 would be taken as 0.05.
            b->setScale(st.get(), i, 0);
            break;
        case VarType::Currency:
            b->setType(st.get(), i, SQL_INT64 + 1);
            b->setLength(st.get(), i, sizeof(int64_t));
            b->setScale(st.get(), i, -4);
            break;
        case VarType::Double:
            b->setType(st.get(), i, SQL_DOUBLE + 1);
            b->setLength(st.get(), i, sizeof(double));
            b->setScale(st.get(), i, 0);
            break;
        case VarType::DateTime:
            b->setType(st.get(), i, SQL_TIMESTAMP + 1);
            b->setLength(st.get(), i, sizeof(ISC_DATE) + sizeof(ISC_TIME));
            b->setScale(st.get(), i, 0);
            break;
        case VarType::Empty:
        case VarType::Null:
            // A null still needs some valid type; the content is ignored because the null
            // indicator is set below.
            b->setType(st.get(), i, SQL_VARYING + 1);
            b->setLength(st.get(), i, 1);
            break;
        }
    }
    meta = b->getMetadata(st.get());
    b->release();
    if (st.failed())
        conn_->raise(st.error());
    std::vector<unsigned char> buf(meta->getMessageLength(st.get()), 0);
    for (unsigned i = 0; i < count; ++i) {
        const Variant& v = params_.at(paramOrder_[i]);
        unsigned off = meta->getOffset(st.get(), i);
        unsigned nullOff = meta->getNullOffset(st.get(), i);
        // The indicator is -1 for null and 0 for a value. The buffer starts as zeros, so a null
        // leaves its data bytes zero.
        writeAt<short>(buf.data(), nullOff, v.isNullOrEmpty() ? -1 : 0);
        switch (v.type()) {
        case VarType::String: {
            std::string s = v.toString();
            // A varying string is a two-byte length followed by the bytes, with no terminator.
            writeAt<unsigned short>(buf.data(), off, static_cast<unsigned short>(s.size()));
            std::memcpy(buf.data() + off + 2, s.data(), s.size());
            break;
        }
        case VarType::Integer:
        case VarType::Int64:
        case VarType::Boolean:
            writeAt<int64_t>(buf.data(), off, v.toInt64());
            break;
        case VarType::Currency:
            writeAt<int64_t>(buf.data(), off, v.currencyScaled());
            break;
        case VarType::Double:
            writeAt<double>(buf.data(), off, v.toDouble());
            break;
        case VarType::DateTime: {
            // Reverse of cellDateTime(): 1.5 becomes 15019.5, so the date is 15019 and the time
            // 432,000,000. floor() keeps the time part positive for days before the zero day, and
            // the 0.5 rounds, because the cast cuts off.
            double days = v.toDouble() + serverDayOfCellDayZero;
            double whole = std::floor(days);
            writeAt<ISC_DATE>(buf.data(), off, static_cast<ISC_DATE>(whole));
            writeAt<ISC_TIME>(buf.data(), off + 4, static_cast<ISC_TIME>((days - whole) * timeUnitsPerDay + 0.5));
            break;
        }
        case VarType::Empty:
        case VarType::Null:
            break;
        }
    }
    return buf;
}

void FbQuery::open(FbTransaction& tr)
{
    close();
    ensurePrepared(tr);
    // ensurePrepared() returns early for a reused statement and then starts nothing, so a
    // transaction that was committed in between is started here.
    tr.start();
    fetchAll(tr);
    // Reached only when all rows were read, so isOpen() stays false after a failure.
    open_ = true;
    pos_ = 0;
}

void FbQuery::fetchAll(FbTransaction& tr)
{
    Status st(conn_->library());
    IMessageMetadata* inMeta = nullptr;
    std::vector<unsigned char> in = buildInput(inMeta);
    std::vector<unsigned char> out(outMeta_->getMessageLength(st.get()), 0);
    unsigned flags = stmt_->getFlags(st.get());
    if (st.failed()) {
        if (inMeta)
            inMeta->release();
        conn_->raise(st.error());
    }
    // Releases the input layout first, because raise() does not return. The error is passed by
    // value and so does not depend on the status object.
    auto failWith = [&](FbError e) {
        if (inMeta)
            inMeta->release();
        conn_->raise(e);
    };
    // A statement without a cursor, such as EXECUTE PROCEDURE, gives at most one row, and it comes
    // back in the output message of the execute call itself.
    if (!(flags & IStatement::FLAG_HAS_CURSOR)) {
        stmt_->execute(st.get(), tr.handle(), inMeta, in.empty() ? nullptr : in.data(), outMeta_, out.data());
        if (st.failed())
            failWith(st.error());
        if (!columns_.empty())
            rows_.push_back(decodeRow(tr, out.data()));
    } else {
        IResultSet* rs = stmt_->openCursor(st.get(), tr.handle(), inMeta, in.empty() ? nullptr : in.data(), outMeta_, 0);
        if (st.failed())
            failWith(st.error());
        // Errors in the loop, including those of decodeRow(), are thrown locally first, so the
        // cursor is released before the loss handling in raise() can drop the attachment.
        try {
            // One buffer serves all rows, which works because decodeRow() copies every value out
            // of it. The loop ends both at the last row and on an error, so the status is tested
            // afterwards.
            while (rs->fetchNext(st.get(), out.data()) == IStatus::RESULT_OK)
                rows_.push_back(decodeRow(tr, out.data()));
            if (st.failed())
                throw st.error();
            rs->close(st.get());
            if (st.failed()) {
                rs->release();
                // Cleared so that the catch block does not release the cursor a second time. After
                // a successful close the library has released it already.
                rs = nullptr;
                throw st.error();
            }
        } catch (const FbError& e) {
            if (rs)
                rs->release();
            failWith(e);
        }
    }
    if (inMeta)
        inMeta->release();
}

FbRow FbQuery::decodeRow(FbTransaction& tr, const unsigned char* buf)
{
    FbRow row;
    row.reserve(columns_.size());
    for (const Column& c : columns_) {
        // Tested before the data is touched, since the data bytes of a null column carry no value.
        if (readAt<short>(buf, c.nullOffset) != 0) {
            row.push_back(Variant::null());
            continue;
        }
        const unsigned char* p = buf + c.offset;
        switch (c.type) {
        case SQL_TEXT: {
            std::string s(reinterpret_cast<const char*>(p), c.length);
            // Binary CHAR data keeps its full length, as a trailing byte 32 may be part of the
            // value there.
            row.push_back(c.charset == charsetOctets ? Variant(std::move(s)) : Variant(trimTrailingBlanks(std::move(s))));
            break;
        }
        case SQL_VARYING: {
            unsigned short len = readAt<unsigned short>(p, 0);
            row.push_back(Variant(std::string(reinterpret_cast<const char*>(p + 2), len)));
            break;
        }
        case SQL_SHORT:
            row.push_back(c.scale ? scaledNumber(readAt<int16_t>(p, 0), c.scale) : Variant(static_cast<int>(readAt<int16_t>(p, 0))));
            break;
        case SQL_LONG:
            row.push_back(c.scale ? scaledNumber(readAt<int32_t>(p, 0), c.scale) : Variant(static_cast<int>(readAt<int32_t>(p, 0))));
            break;
        case SQL_INT64:
            row.push_back(scaledNumber(readAt<int64_t>(p, 0), c.scale));
            break;
        // Built in place: moving a temporary Variant in makes GCC 12 at -O2 warn that the
        // variant's string alternative may be used uninitialised.
        case SQL_FLOAT:
            row.emplace_back(static_cast<double>(readAt<float>(p, 0)));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            row.emplace_back(readAt<double>(p, 0));
            break;
        case SQL_TIMESTAMP:
        case sqlTimestampTz:
        case sqlTimestampTzEx:  // the UTC part; 4.0 servers are bound to the legacy form anyway
            row.push_back(Variant::fromDateTime(cellDateTime(readAt<ISC_DATE>(p, 0), readAt<ISC_TIME>(p, 4))));
            break;
        case SQL_TYPE_DATE:
            // Without a time part the result is a whole number of days.
            row.push_back(Variant::fromDateTime(cellDateTime(readAt<ISC_DATE>(p, 0), 0)));
            break;
        case SQL_TYPE_TIME:
        case sqlTimeTz:
        case sqlTimeTzEx:
            // A time alone becomes a fraction of day zero: 21:00 is 756,000,000 units, which gives
            // 0.875.
            row.push_back(Variant::fromDateTime(static_cast<double>(readAt<ISC_TIME>(p, 0)) / timeUnitsPerDay));
            break;
        case SQL_BOOLEAN:
            row.emplace_back(*p != 0);
            break;
        case SQL_NULL:
            row.push_back(Variant::null());
            break;
        case SQL_BLOB: {
            // The row holds only the blob's id, so the content is read here, while the transaction
            // is active. The finished row no longer depends on it.
            ISC_QUAD id = readAt<ISC_QUAD>(p, 0);
            Status st(conn_->library());
            IBlob* blob = conn_->handle()->openBlob(st.get(), tr.handle(), &id, 0, nullptr);
            if (st.failed())
                throw st.error();
            std::string data;
            char chunk[8192];
            unsigned got = 0;
            for (;;) {
                int r = blob->getSegment(st.get(), sizeof chunk, chunk, &got);
                // RESULT_SEGMENT means that the segment is longer than the chunk and goes on with
                // the next call; treating it as the end would cut the data. Other results stop the
                // loop, and the status then tells an error from the normal end.
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    data.append(chunk, got);
                else
                    break;
            }
            bool failed = st.failed();
            // Saved before the close, which uses the same status object. A failed close is not
            // reported, because the data has been read by then.
            FbError err = failed ? st.error() : FbError("", "");
            st.clear();
            blob->close(st.get());
            if (st.failed())
                blob->release();
            if (failed)
                throw err;
            row.push_back(Variant(std::move(data)));
            break;
        }
        default:
            // Refuses the whole row rather than returning a wrong value for a type that has no
            // case above.
            throw FbError("FbError", "Column type " + std::to_string(c.type) + " cannot be read by this program");
        }
    }
    return row;
}

// Takes the same path as open() but leaves isOpen() false. A row returned by the statement is
// still found in rows().
void FbQuery::execute(FbTransaction& tr)
{
    close();
    ensurePrepared(tr);
    tr.start();
    fetchAll(tr);
}

// The statement and the field names stay, so fieldIndex() still works and the next open() can skip
// the prepare.
void FbQuery::close()
{
    rows_.clear();
    open_ = false;
    pos_ = 0;
}

int FbQuery::fieldIndex(const std::string& name) const
{
    // Both sides are put in upper case, so the case of the name does not matter. When two columns
    // share an alias, the first one is found.
    std::string u = upper(name);
    for (size_t i = 0; i < fieldNames_.size(); ++i)
        if (upper(fieldNames_[i]) == u)
            return static_cast<int>(i);
    return -1;
}

const Variant& FbQuery::value(size_t r, const std::string& f) const
{
    int i = fieldIndex(f);
    if (i < 0)
        throw FbError("FbError", "Field '" + f + "' not found");
    return row(r).at(static_cast<size_t>(i));
}

const Variant& FbQuery::field(size_t index) const
{
    // Covers a query that was never opened, an empty result and a cursor moved past the last row,
    // as rows_[pos_] itself checks nothing.
    if (eof())
        throw FbError("FbError", "The query has no current row");
    const FbRow& r = rows_[pos_];
    if (index >= r.size())
        throw FbError("FbError", "Field index " + std::to_string(index) + " is out of range");
    return r[index];
}

const Variant& FbQuery::fieldByName(const std::string& name) const
{
    int i = fieldIndex(name);
    if (i < 0)
        throw FbError("FbError", "Field '" + name + "' not found");
    return field(static_cast<size_t>(i));
}

std::string FbQuery::plan()
{
    if (!stmt_)
        throw FbError("FbError", "The query is not prepared");
    Status st(conn_->library());
    // The statement was prepared with its metadata only, so this may need a call to the server,
    // and errors therefore go through raise(). The false asks for the short plan form.
    const char* text = stmt_->getPlan(st.get(), false);
    if (st.failed())
        conn_->raise(st.error());
    return text ? text : "";
}
