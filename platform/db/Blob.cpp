/*
 * Moves blob content between a byte string and the engine in segments of at most kSegment bytes.
 * writeBlob creates the blob in the transaction, puts each slice, closes it and returns its id.
 * readBlob opens the blob by id and appends segments until the engine reports neither a whole nor
 * a partial segment.
 */
#include "Blob.h"

#include <algorithm>

namespace db::detail {

using fb::Status;

namespace {

constexpr std::size_t kSegment = 32768;

} // namespace

ISC_QUAD writeBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* tx,
                   const std::string& bytes) {
    Status st;
    ISC_QUAD id;
    fb::Owned<Firebird::IBlob, fb::Close> blob(attachment->createBlob(&st, tx, &id, 0, nullptr));
    for (std::size_t off = 0; off < bytes.size(); off += kSegment) {
        // For example, 70000 bytes go as 32768, 32768 and 4464.
        auto chunk = unsigned(std::min(kSegment, bytes.size() - off));
        blob->putSegment(&st, chunk, bytes.data() + off);
    }
    blob->close(&st);
    // The guard must not close it a second time.
    blob.forget(); // closing released it
    return id;
}

std::string readBlob(Firebird::IAttachment* attachment, Firebird::ITransaction* tx,
                     const ISC_QUAD& id) {
    Status st;
    // openBlob takes a non-const id pointer, so the caller's id is copied.
    ISC_QUAD blobId = id;
    fb::Owned<Firebird::IBlob, fb::Close> blob(attachment->openBlob(&st, tx, &blobId, 0, nullptr));
    std::string data;
    char chunk[kSegment];
    for (;;) {
        unsigned got = 0;
        int r = blob->getSegment(&st, sizeof chunk, chunk, &got);
        // RESULT_SEGMENT marks a partial segment that filled the buffer; any other result (end of
        // blob) stops the loop.
        if (r != Firebird::IStatus::RESULT_OK && r != Firebird::IStatus::RESULT_SEGMENT)
            break;
        data.append(chunk, got);
    }
    return data; // the blob is closed when it goes
}

} // namespace db::detail
