// gzip.h: gzip (RFC 1952) of a response body, for clients that accept it.
#pragma once

#include <string>
#include <string_view>

namespace scored {

// `body` compressed at zlib's best level; empty only when zlib fails.
std::string GzipBody(std::string_view body);

}  // namespace scored
