/*
 * Wraps expat's namespace-aware parser so that element starts, ends and character data reach a
 * Handler with each name split into namespace and local part. The constructor registers static
 * callbacks on a Context that holds the handler, the parser and any exception a handler threw.
 * Because such an exception cannot pass through expat, the callback stores it and stops the
 * parser, and feed rethrows it after XML_Parse returns. feed passes input in chunks of at most
 * kMaxMarkupBytes. It throws WorkbookError for malformed XML, and also when more than that many
 * bytes go by without a single event.
 */
#include "XmlReader.h"

#include <cstring>
#include <exception>
#include <expat.h>
#include <utility>

#include "WorkbookError.h"

namespace workbook::detail {

namespace {

// Expat joins a namespace and a local name with this character.
constexpr char kSeparator = ' ';

// Splits at the last space, since expat joins a namespace URI and a local name that way and a
// local name cannot hold a space: "urn:x row" gives ns "urn:x" and local "row", while "row" gives
// an empty ns. Both views point into name, so they are valid only while expat's string lives.
void split(const char* name, std::string_view& ns, std::string_view& local) {
    const char* sep = std::strrchr(name, kSeparator);
    if (sep) {
        ns = std::string_view(name, std::size_t(sep - name));
        local = std::string_view(sep + 1);
    } else {
        ns = {};
        local = std::string_view(name);
    }
}

} // namespace

struct XmlReader::Context {
    Handler* handler;
    XML_Parser parser;
    std::exception_ptr error;
    // Where the parser last reported something, and how far it has been fed.
    XML_Index lastEvent = 0, fed = 0;

    // Records where this event begins before running the handler, so feed can tell how long the
    // parser has gone without reporting anything. Any exception is kept rather than thrown through
    // expat's C frames, and the parser is stopped as not resumable, so XML_Parse returns at once
    // and feed rethrows the stored exception.
    template <class F> static void call(void* data, F&& f) {
        auto* c = static_cast<Context*>(data);
        c->lastEvent = XML_GetCurrentByteIndex(c->parser);
        try {
            f(*c->handler);
        } catch (...) {
            c->error = std::current_exception();
            XML_StopParser(c->parser, XML_FALSE);
        }
    }
    static void onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
        call(data, [&](Handler& h) {
            std::string_view ns, local;
            split(name, ns, local);
            // Attributes wraps expat's own array without copying it, so a handler must not keep it
            // or its strings past start().
            h.start(ns, local, Attributes(attrs));
        });
    }
    static void onEnd(void* data, const XML_Char* name) {
        call(data, [&](Handler& h) {
            std::string_view ns, local;
            split(name, ns, local);
            h.end(ns, local);
        });
    }
    // Expat may deliver one run of text as several calls, so a handler must join the pieces
    // itself.
    static void onText(void* data, const XML_Char* s, int len) {
        call(data, [&](Handler& h) { h.text(std::string_view(s, std::size_t(len))); });
    }
};

const char* XmlReader::Attributes::get(std::string_view local) const {
    // Names sit at even positions and values right after them. The first attribute whose local
    // part matches wins, whatever its namespace.
    for (const char** a = a_; *a; a += 2) {
        std::string_view ns, l;
        split(*a, ns, l);
        if (l == local)
            return a[1];
    }
    return nullptr;
}

// Same scan, but both parts must match; an attribute with no namespace matches only an empty ns.
const char* XmlReader::Attributes::get(std::string_view ns, std::string_view local) const {
    for (const char** a = a_; *a; a += 2) {
        std::string_view n, l;
        split(*a, n, l);
        if (l == local && n == ns)
            return a[1];
    }
    return nullptr;
}

XmlReader::XmlReader(Handler& handler, std::string what)
    : parser_(XML_ParserCreateNS(nullptr, kSeparator)), what_(std::move(what)) {
    // A null parser here means expat could not allocate one.
    if (!parser_)
        throw std::bad_alloc();
    // The handler is held by pointer, so it must outlive this reader.
    context_.reset(new Context{&handler, parser_, nullptr});
    XML_SetUserData(parser_, context_.get());
    XML_SetElementHandler(parser_, Context::onStart, Context::onEnd);
    XML_SetCharacterDataHandler(parser_, Context::onText);
}

// context_ is destroyed only after this body runs, once the parser that points at it is already
// freed.
XmlReader::~XmlReader() {
    XML_ParserFree(parser_);
}

void XmlReader::feed(const char* data, std::size_t size, bool last) {
    Context& c = *context_;
    // In pieces no longer than a tag may be, so that an endless one is
    // noticed before the parser has read it many times over.
    do {
        // Example: 2.5 MiB with last set is parsed as 1 MiB, 1 MiB and 0.5 MiB, and only the third
        // chunk is marked final.
        std::size_t n = std::min<std::size_t>(size, kMaxMarkupBytes);
        // With size 0 the do-while still runs once with final true, so an empty last feed still
        // ends the document.
        bool final = last && n == size;
        XML_Status st = XML_Parse(parser_, data, int(n), final);
        // Checked before the status, because a parser stopped by a handler also reports failure;
        // checking in the other order would turn the handler's exception into a malformed-XML
        // error. exchange clears it for the next feed.
        if (c.error)
            std::rethrow_exception(std::exchange(c.error, nullptr));
        if (st != XML_STATUS_OK)
            throw WorkbookError(what_ + " 不是正確的 XML（第 " +
                                std::to_string(XML_GetCurrentLineNumber(parser_)) + " 行：" +
                                XML_ErrorString(XML_GetErrorCode(parser_)) + "）");
        c.fed += XML_Index(n);
        // fed minus lastEvent is the number of bytes consumed since the last reported event.
        // Example: with no event for 1 MiB plus one byte, this throws, and kMaxMarkupBytes >> 20
        // names the limit as 1 MB.
        if (std::size_t(c.fed - c.lastEvent) > kMaxMarkupBytes)
            throw WorkbookError(what_ + " 有一段超過 " + std::to_string(kMaxMarkupBytes >> 20) +
                                " MB 的 XML 標記（第 " +
                                std::to_string(XML_GetCurrentLineNumber(parser_)) +
                                " 行起），試算表程式不會寫出這樣的檔案");
        data += n;
        size -= n;
    } while (size > 0);
}

} // namespace workbook::detail
