#pragma once
// The messages a statement exchanges with the engine: the input message
// built from the values of its parameters, and the rows of its output turned
// into values.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Connection.h"
#include "FbApi.h"
#include "Query.h"

namespace db::detail {

// A parameter of a statement as its caller set it.
struct Parameter {
    std::string name;
    Value value;
    bool isBlob = false;
    bool set = false;
};

// What the server said about one input marker when the statement was prepared.
struct InputSlot {
    unsigned type, length;
    int subType;
    unsigned charset;
};
std::vector<InputSlot> describeInput(Firebird::IMessageMetadata* in);

// The input message of one prepared statement. Its layout follows the
// values' own types, a text's length rounded up, so that a run of rows
// settles on one layout; the layout is built again only when a value no
// longer fits it. Blobs are written (in `tx`) as the message is filled.
class InputMessage {
  public:
    // Builds (when need be) and fills the message for these values, one per
    // marker; nothing when the statement has no markers. Throws UsageError
    // for a parameter without a value, DatabaseError for the rest.
    Firebird::IMessageMetadata* fill(Firebird::IMessageMetadata* described,
                                     const std::vector<InputSlot>& slots,
                                     const std::vector<const Parameter*>& values, unsigned charset,
                                     Firebird::IAttachment* attachment, Firebird::ITransaction* tx,
                                     Connection::Requests& requests);
    // The engine's calls take the message as writable memory, though they
    // only read it.
    unsigned char* data() { return buffer_.data(); }
    // Forgets the layout (a statement prepared again).
    void reset();

  private:
    using Shape = std::vector<std::pair<unsigned, unsigned>>; // type, length per marker
    Shape shapeOf(const std::vector<InputSlot>& slots,
                  const std::vector<const Parameter*>& values) const;
    void build(Firebird::IMessageMetadata* described, const std::vector<InputSlot>& slots,
               const Shape& shape, unsigned charset);

    fb::Owned<Firebird::IMessageMetadata> message_;
    Shape shape_;
    std::vector<std::pair<unsigned, unsigned>> offsets_; // value, null flag
    unsigned length_ = 0;
    std::vector<unsigned char> buffer_;
};

// The fields an output message describes.
std::vector<FieldInfo> describeFields(Firebird::IMessageMetadata* out);

// One fetched row as values: text as UTF-8 (fixed-width text without the
// padding of its widest characters), numbers with their scale, dates as
// "yyyy/mm/dd", times as "hh:nn:ss", blobs read whole through readBlob.
void readRow(Firebird::IMessageMetadata* out, const unsigned char* buffer, std::vector<Value>& row,
             const std::function<std::string(const ISC_QUAD&)>& readBlob);

} // namespace db::detail
