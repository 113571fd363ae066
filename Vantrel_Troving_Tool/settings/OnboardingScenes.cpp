/*
 * Fills two storyboards with factories keyed by scene identifier; the controllers are made when a
 * factory runs, not at registration. The tutorial window's factory holds its own copy of the
 * environment.
 */
#include "settings/OnboardingScenes.h"

#include <array>

#include "platform/Storyboard.h"
#include "settings/AboutViewController.h"

namespace vtt::onboarding {

void registerScenes(TutorialEnvironment environment)
{
    Storyboard &tutorial = Storyboard::registry(QStringLiteral("Tutorial"));
    tutorial.registerScene(QStringLiteral("TutorialWindowController"), [environment] {
        return std::make_unique<TutorialWindowController>(environment);
    });
    static const std::array<const char *, 7> pageKeys{
        "tutorial.pages.first.text", "tutorial.pages.second.text", "tutorial.pages.third.text",
        "tutorial.pages.fourth.text", "tutorial.pages.fifth.text", "tutorial.pages.sixth.text",
        "tutorial.pages.seventh.text"};
    // The position in the array gives the page number: index 0 becomes TutorialPage1ViewController
    // with tutorial.pages.first.text, so reordering the keys reorders the pages. Each factory
    // copies its key, because the loop's variable is gone when it runs.
    for (std::size_t i = 0; i < pageKeys.size(); ++i) {
        const QString key = QString::fromLatin1(pageKeys[i]);
        tutorial.registerScene(QStringLiteral("TutorialPage%1ViewController").arg(i + 1),
                               [key] { return std::make_unique<TutorialPageViewController>(key); });
    }
    tutorial.registerScene(QStringLiteral("UpArrowWindowController"),
                           [] { return std::make_unique<UpArrowWindowController>(); });
    Storyboard::registry(QStringLiteral("Supplementary"))
        .registerScene(QStringLiteral("AboutWindowController"), [] { return std::make_unique<AboutWindowController>(); });
}

} // namespace vtt::onboarding
