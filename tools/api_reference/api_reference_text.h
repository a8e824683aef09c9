// The Markdown of docs/api-reference.md, written from the driver's method and event catalogues.
#pragma once

#include <string>

namespace pk::docs {

std::string ApiReferenceText();

}  // namespace pk::docs
