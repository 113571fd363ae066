#pragma once

#include <QList>
#include <QVariant>

#include "foundation/TrovOutputFormatV2.h"
#include "foundation/WebViewRenderingError.h"
#include "platform/Result.h"

namespace vtt {

// The data formats of one item as the renderer page produced them.
struct TrovDataFormatsKeeper {
    QList<TrovOutputFormatV2> formats;

    // Reads the answer of the page's getFormats() call (a JSON text) for
    // the formats asked for, in the order of the answer.
    static Result<TrovDataFormatsKeeper, WebViewRenderingError>
    initFromGetFormatsJSON(const QList<TrovOutputFormatV2> &requested, const QVariant &answer);

    int countOfFormats(FormatType type) const;
    bool containsOnlyChemistryFormats() const;

    bool operator==(const TrovDataFormatsKeeper &other) const { return formats == other.formats; }
};

} // namespace vtt
