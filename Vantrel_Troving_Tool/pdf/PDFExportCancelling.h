#pragma once

namespace vtt {

// What the signed-in flow needs of the PDF export: stop every export and
// batch at sign-out (and when the flow stops).
class PDFExportCancelling {
public:
    virtual ~PDFExportCancelling() = default;
    virtual void cancelAll() = 0;
};

} // namespace vtt
