#pragma once
// The one place that includes the Firebird client headers. Everything else in
// the project reaches Firebird through the classes of this folder.

#include <firebird/Interface.h>
#include <utility>

#include "DatabaseError.h"

namespace db::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// Status wrapper whose failures throw DatabaseError with Firebird's own text.
// The error vector is copied into the exception when it is thrown, so one
// wrapper may be reused for the next call.
class Status : public Firebird::BaseStatusWrapper<Status> {
  public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    static void checkException(Status* status);
};

// Builds the exception for an error status vector.
DatabaseError errorFromStatus(Firebird::IStatus* status);

// How an owned interface is let go of. Those with a closing call of their own
// (a statement's free, a cursor's or blob's close, an attachment's detach, a
// transaction's rollback) make it, and only release the interface when that
// call fails; the call releases it when it succeeds.
struct Release {
    template <class T> void operator()(T* p) const noexcept { p->release(); }
};
struct Dispose {
    template <class T> void operator()(T* p) const noexcept { p->dispose(); }
};
struct Free {
    void operator()(Firebird::IStatement* p) const noexcept;
};
struct Close {
    void operator()(Firebird::IResultSet* p) const noexcept;
    void operator()(Firebird::IBlob* p) const noexcept;
};
struct Detach {
    void operator()(Firebird::IAttachment* p) const noexcept;
};
struct Rollback {
    void operator()(Firebird::ITransaction* p) const noexcept;
};

// An interface of the client owned by its holder and let go of when the
// holder goes, whichever way a function is left. Move-only.
template <class T, class Drop = Release> class Owned {
  public:
    Owned() = default;
    explicit Owned(T* p) : p_(p) {}
    ~Owned() { reset(); }
    Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o)
            reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives the interface up without letting go of it (a call that succeeded
    // has released it already).
    T* forget() { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) noexcept {
        if (p_)
            Drop{}(p_);
        p_ = p;
    }

  private:
    T* p_ = nullptr;
};

} // namespace db::fb
