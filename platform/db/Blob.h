#pragma once
// Binary large objects: written from bytes before the statement that names
// them runs, read whole when a row holding one is fetched.

#include <string>

#include "FbApi.h"

namespace db::detail {

// Creates a blob in the transaction holding these bytes (in segments of at
// most 32 KiB) and returns its id. Throws DatabaseError.
ISC_QUAD writeBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* tx,
                   const std::string& bytes);

// The whole content of the blob with this id. Throws DatabaseError.
std::string readBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* tx,
                     const ISC_QUAD& id);

// Requests a write of so many bytes makes of the engine: create, each
// segment, close.
inline unsigned blobRequests(std::size_t bytes) {
    return unsigned(2 + (bytes + 32767) / 32768);
}

} // namespace db::detail
