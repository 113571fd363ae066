#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "foundation/RecognitionApiError.h"
#include "platform/Result.h"

namespace vtt {

// One hit of the history search.
struct PreloadedTrov {
    double score = 0;
    QString id;
    QDateTime created;
    QDateTime updated;
    QJsonObject parsed; // the hit's "_source" with "status" set to "completed"

    // Fails with a jsonSyntax error when "_source" or its string "id" is missing.
    static Result<PreloadedTrov, RecognitionApiError> init(const QJsonObject &hit);
};

struct SearchTrovsResponse {
    double maxScore = 0;
    qint64 total = 0;
    qint64 size = 0;
    qint64 page = 0;
    QList<PreloadedTrov> hits;
    QString query;
};

struct SearchTrovsResult {
    QList<PreloadedTrov> hits;
    qint64 total = 0;
    qint64 size = 0;
    qint64 page = 0;
};

} // namespace vtt
