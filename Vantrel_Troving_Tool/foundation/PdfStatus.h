#pragma once

namespace vtt {

// The service state of an item or document.
enum class PdfStatus { completed, deleted, pending, undetermined };

} // namespace vtt
