#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "foundation/SearchHits.h"
#include "foundation/Trov.h"

namespace vtt {

// Readers of successful service answers. None reports errors: a body that is
// not a JSON object gives no result; a missing or mistyped key gives an
// absent value inside a present result.

struct LoginResponse {
    std::optional<QString> token;
    std::optional<QString> mfaMethod; // the method's name
};
std::optional<LoginResponse> parseLoginResponse(const QByteArray &body);
std::optional<std::optional<QStringList>> parseBackupCodesResponse(const QByteArray &body);
std::optional<std::optional<QString>> parseVmdResponse(const QByteArray &body);
std::optional<std::optional<QString>> parseSolverSummaryResponse(const QByteArray &body);
std::optional<std::optional<QString>> parseMessageResponse(const QByteArray &body);

struct TrovsPage {
    QList<Trov> trovs;
    std::optional<qint64> remainingTrovs;
    std::optional<QString> olderQuery;
};
std::optional<TrovsPage> parseTrovsPageResponse(const QByteArray &body);

std::optional<SearchTrovsResponse> parseSearchResponse(const QByteArray &body, qint64 page, qint64 size,
                                                       const QString &query);

} // namespace vtt
