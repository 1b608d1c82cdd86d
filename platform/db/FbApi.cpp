/*
 * Connects the client's status objects to DatabaseError and lets owned interfaces go. Each Status
 * wraps a status object from the master interface and disposes of it in its destructor. Calls made
 * through the wrapper reach checkException, which turns an error state into the exception that
 * errorFromStatus builds from the formatted text, the SQL state and the parsed error vector. The
 * closing deleters make the interface's own call and release the interface only when that call
 * throws.
 */
#include "FbApi.h"

#include "../text/Text.h"

namespace db::fb {

// A function-local static: fetched once, on first use, and shared by every caller.
Firebird::IMaster* master() {
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Status::Status() : BaseStatusWrapper(master()->getStatus()) {}

Status::~Status() {
    status->dispose();
}

void Status::checkException(Status* s) {
    // The exception is built before clearException, which would empty the vector it is read from.
    // Clearing the status lets the same wrapper serve the next call.
    if (s->dirty && (s->getState() & Firebird::IStatus::STATE_ERRORS)) {
        DatabaseError e = errorFromStatus(s);
        s->clearException();
        throw e;
    }
}

void Free::operator()(Firebird::IStatement* p) const noexcept {
    Status st;
    try {
        // A failed free throws through checkException and leaves the interface held, so it is
        // released instead and the error goes no further.
        p->free(&st);
    } catch (const DatabaseError&) {
        p->release();
    }
}

void Close::operator()(Firebird::IResultSet* p) const noexcept {
    Status st;
    try {
        p->close(&st);
    } catch (const DatabaseError&) {
        p->release();
    }
}

void Close::operator()(Firebird::IBlob* p) const noexcept {
    Status st;
    try {
        p->close(&st);
    } catch (const DatabaseError&) {
        p->release();
    }
}

void Detach::operator()(Firebird::IAttachment* p) const noexcept {
    Status st;
    try {
        p->detach(&st);
    } catch (const DatabaseError&) {
        p->release();
    }
}

void Rollback::operator()(Firebird::ITransaction* p) const noexcept {
    Status st;
    try {
        p->rollback(&st);
    } catch (const DatabaseError&) {
        p->release();
    }
}

DatabaseError errorFromStatus(Firebird::IStatus* status) {
    char buf[2048];
    // One byte is held back for the terminator written at buf[n].
    unsigned n = util()->formatStatus(buf, sizeof buf - 1, status);
    buf[n] = 0;
    std::string message = text::trim(buf);
    // formatStatus puts each status line on a line of its own; keep them.
    char state[8] = {0};
    fb_sqlstate(state, status->getErrors());
    const intptr_t* v = status->getErrors();
    // The codes and their arguments, for the clerk's sentence before the
    // server's own text.
    StatusDetail detail;
    // The vector is a run of kind tags, each followed by its argument, up to isc_arg_end. Codes
    // and numbers are collected and plain strings kept; interpreted text and the SQL state are
    // skipped. A counted string takes two slots: its length, then its pointer.
    for (const intptr_t* p = v; *p != isc_arg_end;) {
        intptr_t kind = *p++;
        switch (kind) {
        case isc_arg_gds:
            detail.codes.push_back(long(*p++));
            break;
        case isc_arg_number:
            detail.numbers.push_back(long(*p++));
            break;
        case isc_arg_string:
        case isc_arg_interpreted:
        case isc_arg_sql_state:
            if (kind == isc_arg_string)
                detail.strings.emplace_back(reinterpret_cast<const char*>(*p));
            ++p;
            break;
        case isc_arg_cstring:
            detail.strings.emplace_back(reinterpret_cast<const char*>(p[1]), std::size_t(p[0]));
            p += 2;
            break;
        default:
            ++p;
            break;
        }
    }
    std::string sentence = clerkSentence(detail);
    return DatabaseError(sentence, message, state, std::move(detail));
}

} // namespace db::fb
