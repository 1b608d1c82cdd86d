#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct XML_ParserStruct;

namespace workbook::detail {

// A streaming XML parser (over expat) that reports elements by namespace and
// local name, so that prefixes chosen by the writer do not matter. External
// entities are never loaded.
class XmlReader {
  public:
    // Attributes of a start tag: pairs of name ("namespace local" or "local")
    // and value, ending with a null name.
    class Attributes {
      public:
        explicit Attributes(const char** a) : a_(a) {}
        // The value of the attribute with this local name (any namespace), or
        // nullptr.
        const char* get(std::string_view local) const;
        // The value of the attribute with this namespace and local name, or nullptr.
        const char* get(std::string_view ns, std::string_view local) const;

      private:
        const char** a_;
    };

    class Handler {
      public:
        virtual ~Handler() = default;
        virtual void start(std::string_view ns, std::string_view local,
                           const Attributes& attrs) = 0;
        virtual void end(std::string_view ns, std::string_view local) = 0;
        virtual void text(std::string_view chars) = 0;
    };

    // what: the name the error messages give the document ("xl/worksheets/sheet1.xml").
    XmlReader(Handler& handler, std::string what);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Feeds the next bytes; last marks the end of the document. Throws
    // WorkbookError for text that is not well-formed XML or holds a piece of
    // markup (a tag with its attributes, a name, a comment) longer than
    // kMaxMarkupBytes, and passes on what the handler throws.
    void feed(const char* data, std::size_t size, bool last);

    // The parser takes a tag whole: one that arrives over many feeds is read
    // again from its start at each of them, so a huge one would take time
    // that grows with its square. No spreadsheet writes a tag this long (a
    // cell's 32,767 characters as character references stay below it);
    // text between tags reaches the handler as it comes and has no such limit.
    static constexpr std::size_t kMaxMarkupBytes = 1 << 20;

  private:
    struct Context;
    XML_ParserStruct* parser_;
    std::unique_ptr<Context> context_;
    std::string what_;
};

} // namespace workbook::detail
