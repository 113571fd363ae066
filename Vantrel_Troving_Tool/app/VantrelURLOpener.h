#pragma once

#include <QString>

namespace vtt {

// Opens the maker's web pages, and addresses the application hands it, in
// the default browser. Nothing is reported: an address that does not parse
// opens nothing. Main thread only.
class VantrelURLOpener {
public:
    VantrelURLOpener() = delete;

    static void open(const QString &address);
    // With "expected_email" set to the signed-in user's e-mail (unchanged
    // without a session).
    static void openWithExpectedEmail(const QString &address);
    static void openTerms();
    static void openUserGuide();
    static void openMarkdownDocs();
    static void openWebApp();
    static void openMarkdownRendererProject();
    // The "organizations" page beside "UpgradeAccountURL", with "expected_email".
    static void openOrganizations();
};

} // namespace vtt
