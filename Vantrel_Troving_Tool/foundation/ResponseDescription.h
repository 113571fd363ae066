#pragma once

#include <QString>

namespace vtt {

struct HttpDataResponse;

// An answer for the log: its status and address (without query, fragment or
// user info) and the failure, never a header or the body.
QString responseDescription(const HttpDataResponse &response);

} // namespace vtt
