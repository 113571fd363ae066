#pragma once

#include <QString>

namespace vtt {

// The base address of the web application ("TrovHomeURL" of the settings
// list that useStagingApi selects); empty when the entry is missing.
QString webApplicationBaseURL();

} // namespace vtt
