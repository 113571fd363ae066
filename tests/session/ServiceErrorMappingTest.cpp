/*
 * Pins how failed requests turn into two kinds of error: service errors, read from the status and
 * body, and network errors, read from the transport's domain and code. Small builders make the
 * failures, answers and images; mappings() combines them with the expected results, and one test
 * runs that list through APIClient::mapError. The remaining tests call the image facts and
 * NetworkError directly. Failures are built by hand and no request is sent, so neither a service
 * nor a session is needed.
 */
#include <QImage>

#include <gtest/gtest.h>

#include "foundation/APIClient.h"
#include "foundation/ImageEncoding.h"
#include "foundation/NetworkError.h"

namespace vtt {
namespace {

using ErrorType = VantrelApiError::ErrorType;

// The answer arrived but its status was not accepted; no underlying error is set, so the mapping
// has to work from status and body.
HttpFailure validation(int status)
{
    HttpFailure failure;
    failure.kind = HttpFailure::Kind::StatusValidation;
    failure.statusCode = status;
    return failure;
}

HttpFailure underlying(const QString &domain, int code, const QString &description)
{
    HttpFailure failure;
    failure.kind = HttpFailure::Kind::Underlying;
    failure.underlying = Error{domain, code, description, {}};
    return failure;
}

// Returns an optional so that a row can pass std::nullopt in the same place when no answer came.
std::optional<HttpResponse> answered(int status)
{
    HttpResponse response;
    response.statusCode = status;
    return response;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels. Without the fill, the JPEG size expected below
    // could change from run to run.
    image.fill(Qt::darkCyan);
    return image;
}

struct Mapping {
    const char *why;
    std::optional<HttpResponse> response;
    QByteArray body;
    // The picture being sent, if there was one. It affects the result for time-outs; the
    // lost-connection row shows that other errors leave it out.
    std::optional<QImage> image;
    HttpFailure failure;
    ApiError expected;
    // VantrelApiError equality compares the type only; these are checked too.
    std::optional<QString> id{};
    std::optional<QString> message{};
};

VantrelApiError api(ErrorType type, std::optional<QString> id = {}, std::optional<QString> message = {})
{
    return VantrelApiError(std::move(id), std::move(message), type);
}

NetworkError timeoutWith(const QString &dimension, const QString &size)
{
    // Must repeat the domain, code and text of the time-out in mappings(), because the expected
    // description is derived from them.
    const Error timedOut{kUrlErrorDomain, -1001, QStringLiteral("The request timed out."), {}};
    return NetworkError::requestTimeout(NetworkError::debugDescription(timedOut),
                                        NetworkError::UserInfo{{QStringLiteral("imageDimensionKey"), dimension},
                                                               {QStringLiteral("imageSizeKey"), size}});
}

std::vector<Mapping> mappings()
{
    const QImage image = picture(640, 480);
    // Computed here because the byte count depends on the JPEG encoder in use. The encoding
    // arguments have to match those behind the reported size, or the time-out row fails.
    const QString jpegSize = QString::number(encodedData(image, BitmapFileType::jpeg, 0.5, 72)->size());
    const HttpFailure cancelled{HttpFailure::Kind::Cancelled, Error{kUrlErrorDomain, -999, QStringLiteral("cancelled"), {}}, 0};
    const HttpFailure timedOut = underlying(kUrlErrorDomain, -1001, QStringLiteral("The request timed out."));
    const HttpFailure foreign = underlying(QStringLiteral("CocoaErrorDomain"), 4, QStringLiteral("The file is gone."));

    // An entry with id and message decides the type, whether it sits under "errors" or in a
    // top-level list. A numeric "code" sets the whole body aside, so the 404 decides; a missing
    // message gives unknownError, whatever the id. A time-out without an image still reports its
    // facts, as "0.0 / 0.0" and "0".
    return {
        {"403 with an error body", answered(403),
         R"({"errors":[{"id":"trov_max_limit","message":"Limit of 10 reached"}]})", {}, validation(403),
         api(ErrorType::trovMaxLimit), QStringLiteral("trov_max_limit"), QStringLiteral("Limit of 10 reached")},
        {"403 without a body", answered(403), {}, {}, validation(403), api(ErrorType::trovMaxLimit), std::nullopt,
         QStringLiteral("Trov max limit reached")},
        {"unknown status", answered(418), {}, {}, validation(418), api(ErrorType::unknownError), std::nullopt,
         QStringLiteral("Server error 418")},
        {"error object without message", answered(400), R"({"errors":[{"id":"invalid_json"}]})", {}, validation(400),
         api(ErrorType::unknownError), std::nullopt, QStringLiteral("Unknown error")},
        {"error object with a number: status decides", answered(404),
         R"({"errors":[{"id":"trov_max_limit","message":"m","code":7}]})", {}, validation(404),
         api(ErrorType::invalidTrovId), std::nullopt, QStringLiteral("Invalid ID")},
        {"top-level list", answered(400), R"([{"id":"2fa_required","message":"Code needed"}])", {}, validation(400),
         api(ErrorType::mfaRequired), QStringLiteral("2fa_required"), QStringLiteral("Code needed")},
        {"body that is not JSON", answered(502), "<html>bad gateway</html>", {}, validation(502),
         api(ErrorType::apiCouldNotBeReached), std::nullopt, QStringLiteral("API could not be reached")},
        {"validation without an answer", std::nullopt, {}, {}, validation(0), api(ErrorType::unknownError), std::nullopt,
         QStringLiteral("Unknown error")},
        {"explicit cancel", std::nullopt, {}, image, cancelled, NetworkError::requestCanceled()},
        {"time-out while sending a 640 x 480 image", std::nullopt, {}, image, timedOut,
         timeoutWith(QStringLiteral("640.0 / 480.0"), jpegSize)},
        {"time-out without an image", std::nullopt, {}, {}, timedOut, timeoutWith(QStringLiteral("0.0 / 0.0"), QStringLiteral("0"))},
        {"lost connection drops the image facts", std::nullopt, {}, image,
         underlying(kUrlErrorDomain, -1005, QStringLiteral("lost")), NetworkError::connectionLost()},
        {"foreign error domain", std::nullopt, {}, {}, foreign, api(ErrorType::unknownError), std::nullopt,
         foreign.description()},
    };
}

TEST(ServiceErrorMapping, EveryFailureBecomesAServiceOrTransportError)
{
    for (const Mapping &m : mappings()) {
        SCOPED_TRACE(m.why);
        const ApiError mapped = APIClient::mapError(m.response, m.body, m.image, m.failure);
        // The index tells a service error from a network error. A wrong kind stops the test here,
        // before the values are compared.
        ASSERT_EQ(mapped.index(), m.expected.index());
        EXPECT_EQ(mapped, m.expected);
        // Rows that expect a network error have no id or message to compare, so they skip this
        // part.
        if (const auto *error = std::get_if<VantrelApiError>(&mapped)) {
            EXPECT_EQ(error->id, m.id);
            EXPECT_EQ(error->message, m.message);
        }
    }
}

TEST(ServiceErrorMapping, PointSizeOfAScaledImageIsReported)
{
    // Odd sizes make the halving visible: at a ratio of 2, 1281 x 961 pixels are 640.5 x 480.5
    // points, and whole-number division would lose the half.
    QImage image = picture(1281, 961);
    image.setDevicePixelRatio(2);
    const auto facts = APIClient::imageDiagnostics(image);
    EXPECT_EQ(facts.value(QStringLiteral("imageDimensionKey")), QStringLiteral("640.5 / 480.5"));
    // The exact size depends on the encoder, so being above zero is enough.
    EXPECT_GT(facts.value(QStringLiteral("imageSizeKey")).toLongLong(), 0);
}

struct Transport {
    const char *why;
    QString domain;
    int code;
    // Unset when the domain is neither the URL nor the POSIX one. No network error is made then,
    // which is the situation of the "foreign error domain" row above.
    std::optional<NetworkError::Case> expected;
};

TEST(NetworkErrors, TransportErrorsMapToTheirCases)
{
    using C = NetworkError::Case;
    const QString url = kUrlErrorDomain;
    // Several codes share a case, such as -1003, -1004 and -1006 for notReachedServer. A URL code
    // without a case of its own, like -1, still maps to unknown.
    const Transport cases[] = {
        {"timed out", url, -1001, C::requestTimeout},
        {"cancelled", url, -999, C::requestCanceled},
        {"offline", url, -1009, C::notConnectedToInternet},
        {"roaming off", url, -1018, C::internationalRoamingOff},
        {"connection lost", url, -1005, C::connectionLost},
        {"cannot find host", url, -1003, C::notReachedServer},
        {"cannot connect", url, -1004, C::notReachedServer},
        {"DNS failed", url, -1006, C::notReachedServer},
        {"bad URL", url, -1000, C::incorrectDataReturned},
        {"bad server response", url, -1011, C::incorrectDataReturned},
        {"data too long", url, -1103, C::incorrectDataReturned},
        {"unknown URL code", url, -1, C::unknown},
        {"TLS failure", url, -1200, C::unknown},
        {"POSIX", NetworkError::posixErrorDomain, 54, C::posix},
        {"other domain", QStringLiteral("CocoaErrorDomain"), 4, std::nullopt},
    };
    // Handed to each mapping, but the checks below expect time-outs alone to keep it.
    const NetworkError::UserInfo info{{QStringLiteral("imageSizeKey"), QStringLiteral("12")}};
    for (const Transport &t : cases) {
        SCOPED_TRACE(t.why);
        const Error error{t.domain, t.code, QStringLiteral("what happened"), {}};
        const auto mapped = NetworkError::initFromNSError(error, info);
        ASSERT_EQ(mapped.has_value(), t.expected.has_value());
        // For the other domain, having no value is the expected result, and the checks below would
        // dereference it.
        if (!mapped)
            continue;
        EXPECT_EQ(mapped->kind(), *t.expected);
        // The code stays with the error: a case holds several of them.
        EXPECT_EQ(mapped->transportCode(), t.domain == url ? std::optional<int>(t.code) : std::nullopt);
        EXPECT_EQ(mapped->userInfo().has_value(), *t.expected == C::requestTimeout);
        // The cases left out here (cancelled, offline, roaming off and connection lost) carry no
        // description at all.
        const bool describes = *t.expected == C::requestTimeout || *t.expected == C::notReachedServer ||
                               *t.expected == C::incorrectDataReturned || *t.expected == C::unknown ||
                               *t.expected == C::posix;
        EXPECT_EQ(mapped->description().has_value(), describes);
        if (describes) {
            EXPECT_EQ(*mapped->description(), NetworkError::debugDescription(error));
        }
    }
    // Without an error there is nothing to map, even when extra info is supplied.
    EXPECT_EQ(NetworkError::initFromNSError(std::nullopt, info), std::nullopt);
}

TEST(NetworkErrors, MessagesFallBackToTheirEnglishTexts)
{
    EXPECT_EQ(NetworkError::requestTimeout().message(),
              QStringLiteral("Upload took longer than expected. Large or multi-page PDFs can take several minutes on "
                             "slower connections \u2014 please try again."));
    EXPECT_EQ(NetworkError::notConnectedToInternet().message(),
              QStringLiteral("No internet connection. Check your network and try again."));
    EXPECT_EQ(NetworkError::connectionLost().message(), QStringLiteral("Connection dropped during upload. Please try again."));
    // Shared by the cases that have no text of their own; giving one of them its own wording means
    // taking it out of the loop below.
    const QString general = QStringLiteral("There was a network error. Please check your connection and try again. "
                                           "If the issue persists, contact support.");
    for (const auto &error : {NetworkError::unknown(), NetworkError::notReachedServer(), NetworkError::posix(),
                              NetworkError::incorrectDataReturned(), NetworkError::internationalRoamingOff(),
                              NetworkError::requestCanceled()})
        EXPECT_EQ(error.message(), general);
}

TEST(NetworkErrors, EqualityComparesCaseAndValues)
{
    EXPECT_EQ(NetworkError::notReachedServer(QStringLiteral("a")), NetworkError::notReachedServer(QStringLiteral("a")));
    // The same case with another text is a different error, unlike service errors, where the type
    // alone counts.
    EXPECT_NE(NetworkError::notReachedServer(QStringLiteral("a")), NetworkError::notReachedServer(QStringLiteral("b")));
    EXPECT_NE(NetworkError::connectionLost(), NetworkError::requestCanceled());
}

} // namespace
} // namespace vtt
