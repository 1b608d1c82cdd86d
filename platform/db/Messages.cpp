/*
 * Converts between a statement's values and the engine's message buffers. For input, describeInput
 * records what the server expects for each marker. InputMessage::fill gets a layout from shapeOf,
 * rebuilds the metadata through build only when that layout differs from the cached one, then
 * writes null flags, values and blob ids at the cached offsets. For output, describeFields maps
 * each column's engine type to a FieldType, and readRow decodes one fetched buffer into Values,
 * calling readBlob for blobs.
 */
#include "Messages.h"

#include <cmath>
#include <cstring>

#include "Blob.h"
#include "Charsets.h"
#include "platform/text/Text.h"

namespace db::detail {

using namespace Firebird;
using fb::Status;

namespace {

// The longest text a VARCHAR parameter carries; longer ones go as blobs
// where the server expects a blob.
constexpr unsigned kMaxVarcharBytes = 32765;
// Text lengths in a layout are rounded up to this, so that rows of slightly
// different lengths share one layout.
constexpr unsigned kTextLengthStep = 32;

std::string twoDigits(unsigned v) {
    char b[8];
    // Only the last two decimal digits are printed, zero-padded, so 7 gives "07".
    std::snprintf(b, sizeof b, "%02u", v % 100);
    return b;
}

std::string dateText(ISC_DATE d) {
    unsigned y, m, day;
    fb::util()->decodeDate(d, &y, &m, &day);
    char b[16];
    std::snprintf(b, sizeof b, "%04u/%02u/%02u", y, m, day);
    return b;
}

std::string timeText(ISC_TIME t) {
    unsigned h, mi, s, f;
    // The fraction of a second is decoded and then dropped.
    fb::util()->decodeTime(t, &h, &mi, &s, &f);
    return twoDigits(h) + ":" + twoDigits(mi) + ":" + twoDigits(s);
}

template <class T> T load(const unsigned char* p) {
    T v;
    // Copying the bytes reads the value whatever the alignment of its place in the buffer.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// An integer of the engine with its scale: a number with decimals when the
// scale is negative.
Value scaledInteger(int64_t v, int scale) {
    // A negative scale moves the decimal point, so 12345 with scale -2 gives the double 123.45. A
    // scale of zero or more returns the integer as it stands.
    if (scale < 0)
        return double(v) * std::pow(10.0, scale);
    return v;
}

} // namespace

std::vector<InputSlot> describeInput(IMessageMetadata* in) {
    Status st;
    // Clearing the lowest bit of the type (the nullable flag) lets slot types be compared directly
    // with SQL_BLOB and the others.
    std::vector<InputSlot> slots(in->getCount(&st));
    for (unsigned i = 0; i < slots.size(); ++i)
        slots[i] = {in->getType(&st, i) & ~1u, in->getLength(&st, i), in->getSubType(&st, i),
                    in->getCharSet(&st, i)};
    return slots;
}

void InputMessage::reset() {
    message_.reset();
    shape_.clear();
}

InputMessage::Shape InputMessage::shapeOf(const std::vector<InputSlot>& slots,
                                          const std::vector<const Parameter*>& values) const {
    // values[i] and slots[i] must describe the same marker. A parameter that was never set throws
    // before any layout is built.
    Shape shape(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Parameter& p = *values[i];
        if (!p.set)
            throw UsageError("No value for parameter '" + p.name + "'");
        const InputSlot& srv = slots[i];
        if (p.isBlob) {
            shape[i] = {SQL_BLOB, unsigned(sizeof(ISC_QUAD))};
        } else if (auto* text = std::get_if<std::string>(&p.value)) {
            auto need = unsigned(text->size());
            // A text past the VARCHAR limit can only go as a blob, and only into a marker the
            // server described as one.
            if (need > kMaxVarcharBytes) {
                if (srv.type != SQL_BLOB)
                    throw DatabaseError("Value of parameter '" + p.name + "' is too long");
                shape[i] = {SQL_BLOB, unsigned(sizeof(ISC_QUAD))};
                continue;
            }
            // The byte length is rounded up to a multiple of 32, with 32 at least: 0 or 20 bytes
            // give 32, and 40 bytes give 64.
            unsigned cap = std::max(kTextLengthStep, (need + kTextLengthStep - 1) /
                                                         kTextLengthStep * kTextLengthStep);
            // A wider field already in the layout is kept, so a 40-byte text after a 96-byte one
            // stays at 96 and needs no rebuild.
            if (i < shape_.size() && shape_[i].first == SQL_VARYING)
                cap = std::max(cap, shape_[i].second);
            shape[i] = {SQL_VARYING, std::min(cap, kMaxVarcharBytes)};
        } else if (std::holds_alternative<int64_t>(p.value)) {
            shape[i] = {SQL_INT64, 8};
        } else if (std::holds_alternative<double>(p.value)) {
            shape[i] = {SQL_DOUBLE, 8};
        } else {
            // Any other value, such as a null, takes the server's own type and length.
            shape[i] = {srv.type, srv.length};
        }
    }
    return shape;
}

void InputMessage::build(IMessageMetadata* described, const std::vector<InputSlot>& slots,
                         const Shape& shape, unsigned charset) {
    Status st;
    fb::Owned<IMetadataBuilder> b(described->getBuilder(&st));
    for (unsigned i = 0; i < shape.size(); ++i) {
        auto [type, len] = shape[i];
        const InputSlot& srv = slots[i];
        // Setting the low bit makes every field nullable, so the null flag that fill writes is
        // honoured.
        b->setType(&st, i, type | 1);
        if (type == SQL_VARYING) {
            b->setCharSet(&st, i, charset);
            b->setSubType(&st, i, 0);
            b->setScale(&st, i, 0);
        } else if (type == SQL_BLOB) {
            // A blob keeps the server's subtype and character set when the server expected a blob;
            // otherwise its subtype is 0.
            b->setSubType(&st, i, srv.type == SQL_BLOB ? srv.subType : 0);
            if (srv.type == SQL_BLOB)
                b->setCharSet(&st, i, srv.charset);
        } else if (type == SQL_INT64 || type == SQL_DOUBLE) {
            b->setScale(&st, i, 0);
            b->setSubType(&st, i, 0);
        }
        b->setLength(&st, i, len);
    }
    // Offsets and the message length are read once here, so filling a row does not query the
    // metadata again.
    message_.reset(b->getMetadata(&st));
    shape_ = shape;
    offsets_.resize(shape.size());
    for (unsigned i = 0; i < shape.size(); ++i)
        offsets_[i] = {message_->getOffset(&st, i), message_->getNullOffset(&st, i)};
    length_ = message_->getMessageLength(&st);
}

IMessageMetadata* InputMessage::fill(IMessageMetadata* described,
                                     const std::vector<InputSlot>& slots,
                                     const std::vector<const Parameter*>& values, unsigned charset,
                                     IAttachment* attachment, ITransaction* tx,
                                     Connection::Requests& requests) {
    if (values.empty()) {
        buffer_.clear();
        return nullptr;
    }
    Shape shape = shapeOf(slots, values);
    // The layout is rebuilt on the first call and whenever a value's kind changes or a text
    // outgrows its field.
    if (!message_ || shape != shape_)
        build(described, slots, shape, charset);
    buffer_.resize(length_);
    for (unsigned i = 0; i < values.size(); ++i) {
        const Value& v = values[i]->value;
        unsigned char* field = buffer_.data() + offsets_[i].first;
        // A null flag of -1 marks a null. The flag is written for every field because the buffer
        // is reused from row to row.
        short nullFlag = db::isNull(v) ? -1 : 0;
        std::memcpy(buffer_.data() + offsets_[i].second, &nullFlag, sizeof nullFlag);
        if (nullFlag)
            continue;
        switch (shape_[i].first) {
        // Two bytes of length, then the bytes; shapeOf made the field at least this long.
        case SQL_VARYING: {
            const std::string& s = std::get<std::string>(v);
            auto len = static_cast<unsigned short>(s.size());
            std::memcpy(field, &len, 2);
            std::memcpy(field + 2, s.data(), s.size());
            break;
        }
        case SQL_INT64:
            std::memcpy(field, &std::get<int64_t>(v), 8);
            break;
        case SQL_DOUBLE:
            std::memcpy(field, &std::get<double>(v), 8);
            break;
        // The blob is written now, inside tx, and only its id goes into the message; the requests
        // it takes are added to requests.blobs.
        case SQL_BLOB: {
            std::string bytes = toText(v);
            requests.blobs += blobRequests(bytes.size());
            ISC_QUAD id = writeBlob(attachment, tx, bytes);
            std::memcpy(field, &id, sizeof id);
            break;
        }
        default:
            break;
        }
    }
    return message_.get();
}

std::vector<FieldInfo> describeFields(IMessageMetadata* out) {
    Status st;
    unsigned n = out->getCount(&st);
    std::vector<FieldInfo> fields;
    fields.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldInfo f;
        const char* alias = out->getAlias(&st, i);
        // An empty or missing alias falls back to the column's own name.
        f.name = (alias && *alias) ? alias : out->getField(&st, i);
        f.nullable = out->isNullable(&st, i);
        unsigned type = out->getType(&st, i) & ~1u;
        int scale = out->getScale(&st, i);
        unsigned len = out->getLength(&st, i);
        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING:
            f.type = FieldType::Text;
            // The size is in characters: the byte length divided by the charset's widest
            // character, so 40 bytes in a 4-byte charset give 10.
            f.size = int(len / charset::bytesPerChar(out->getCharSet(&st, i)));
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // A scaled integer is reported as Float, matching readRow, which turns it into a
            // double.
            f.type = scale < 0 ? FieldType::Float : FieldType::Integer;
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            f.type = FieldType::Float;
            break;
        case SQL_BLOB:
            // Subtype 1 is a text blob and is reported as Memo; any other subtype is Blob.
            f.type = out->getSubType(&st, i) == 1 ? FieldType::Memo : FieldType::Blob;
            break;
        case SQL_BOOLEAN:
            f.type = FieldType::Boolean;
            break;
        case SQL_TYPE_DATE:
            f.type = FieldType::Date;
            break;
        case SQL_TYPE_TIME:
            f.type = FieldType::Time;
            break;
        case SQL_TIMESTAMP:
            f.type = FieldType::DateTime;
            break;
        default:
            f.type = FieldType::Text;
            // An unknown type is reported as Text sized in bytes.
            f.size = int(len);
            break;
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

void readRow(IMessageMetadata* out, const unsigned char* buf, std::vector<Value>& row,
             const std::function<std::string(const ISC_QUAD&)>& readBlob) {
    Status st;
    // row must already hold one Value per output field. Each one is overwritten, and a nonzero
    // null flag gives std::monostate.
    for (unsigned i = 0; i < row.size(); ++i) {
        Value& v = row[i];
        if (load<short>(buf + out->getNullOffset(&st, i))) {
            v = std::monostate{};
            continue;
        }
        const unsigned char* p = buf + out->getOffset(&st, i);
        int scale = out->getScale(&st, i);
        switch (out->getType(&st, i) & ~1u) {
        case SQL_VARYING:
            v = std::string(reinterpret_cast<const char*>(p + 2), load<unsigned short>(p));
            break;
        case SQL_TEXT: {
            unsigned len = out->getLength(&st, i);
            std::string s(reinterpret_cast<const char*>(p), len);
            // CHAR(5) in a 4-byte charset takes 20 bytes, so only its first 5 characters are kept.
            unsigned bpc = charset::bytesPerChar(out->getCharSet(&st, i));
            // Multi-byte CHAR(n) is padded to n times the widest character.
            v = bpc > 1 ? text::leftChars(s, len / bpc) : s;
            break;
        }
        case SQL_SHORT:
            v = scaledInteger(load<int16_t>(p), scale);
            break;
        case SQL_LONG:
            v = scaledInteger(load<int32_t>(p), scale);
            break;
        case SQL_INT64:
            v = scaledInteger(load<int64_t>(p), scale);
            break;
        case SQL_FLOAT:
            v = double(load<float>(p));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            v = load<double>(p);
            break;
        case SQL_BOOLEAN:
            // Any nonzero byte reads as 1.
            v = int64_t(*p ? 1 : 0);
            break;
        case SQL_TYPE_DATE:
            v = dateText(load<ISC_DATE>(p));
            break;
        case SQL_TYPE_TIME:
            v = timeText(load<ISC_TIME>(p));
            break;
        case SQL_TIMESTAMP: {
            auto ts = load<ISC_TIMESTAMP>(p);
            v = dateText(ts.timestamp_date) + " " + timeText(ts.timestamp_time);
            break;
        }
        case SQL_BLOB:
            v = readBlob(load<ISC_QUAD>(p));
            break;
        default:
            // A type not listed here reads as null.
            v = std::monostate{};
            break;
        }
    }
}

} // namespace db::detail
