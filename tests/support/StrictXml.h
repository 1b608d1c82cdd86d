#pragma once

#include <string>

namespace testdata {

// What a strict, standard XML parser (expat) finds wrong with a document: ""
// when it is well-formed, else the parser's message and line. Our own
// packets are checked with it, not with the lenient loader that reads them.
std::string xmlFault(const std::string& xml);

} // namespace testdata
