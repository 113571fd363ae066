#pragma once

// What the end-to-end cases over an account's items share: the items'
// pictures and a count of the requests the service heard.
#include <QRegularExpression>
#include <string>

#include "FakeTrovService.h"
#include "support/LabelledImage.h"
#include "support/LoopbackService.h"

namespace vtt::test::e2e {

// A picture with the item's text on it, so a screenshot tells the items
// apart: the answer to "/images/<id>-original.png" and "-rendered.png".
inline LoopbackService::Response itemImage(const FakeTrovService &service, const std::string &path)
{
    using Response = LoopbackService::Response;
    static const QRegularExpression name(QStringLiteral("^/images/(.+)-(original|rendered)\\.png$"));
    const auto match = name.match(QString::fromStdString(path));
    const auto item = match.hasMatch() ? service.item(match.captured(1)) : std::nullopt;
    if (!item)
        return Response::json(R"({"message":"Not found"})", 404);
    return labelledImage(match.captured(2) == QLatin1String("original") ? QColor(225, 232, 245) : Qt::white,
                          item->text);
}

// How many requests of the method to exactly that path the service heard.
inline int requestsOf(const LoopbackService &service, const std::string &method, const std::string &path)
{
    int count = 0;
    for (const auto &request : service.requests())
        count += request.method == method && request.path == path;
    return count;
}

} // namespace vtt::test::e2e
