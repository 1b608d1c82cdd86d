/*
 * Reports the first well-formedness error expat finds, or an empty string; the whole document goes
 * in one final call, so truncation is caught too.
 */
#include "StrictXml.h"

#include <expat.h>

namespace testdata {

std::string xmlFault(const std::string& xml) {
    XML_Parser p = XML_ParserCreate(nullptr);
    std::string fault;
    if (XML_Parse(p, xml.data(), int(xml.size()), XML_TRUE) != XML_STATUS_OK)
        fault = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    return fault;
}

} // namespace testdata
