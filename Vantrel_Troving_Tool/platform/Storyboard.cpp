/*
 * Keeps scene factories in one process-wide map of storyboards by name and builds controllers from
 * them on request. registry() creates a storyboard to register scenes in; named() only finds one,
 * and instantiate() runs the factory.
 */
#include "platform/Storyboard.h"

#include <map>

namespace vtt {
namespace {

std::map<QString, std::unique_ptr<Storyboard>> &boards()
{
    static std::map<QString, std::unique_ptr<Storyboard>> instance;
    return instance;
}

} // namespace

Storyboard *Storyboard::named(const QString &name)
{
    auto it = boards().find(name);
    return it == boards().end() ? nullptr : it->second.get();
}

Storyboard &Storyboard::registry(const QString &name)
{
    auto &slot = boards()[name];
    // operator[] leaves a null pointer under a new name. The constructor is private, so
    // make_unique could not call it.
    if (!slot)
        slot.reset(new Storyboard(name));
    return *slot;
}

void Storyboard::remove(const QString &name)
{
    boards().erase(name);
}

void Storyboard::registerScene(const QString &identifier, Factory factory)
{
    m_scenes[identifier] = std::move(factory);
}

void Storyboard::removeScene(const QString &identifier)
{
    m_scenes.erase(identifier);
}

bool Storyboard::hasScene(const QString &identifier) const
{
    return m_scenes.count(identifier) != 0;
}

std::unique_ptr<QObject> Storyboard::instantiate(const QString &identifier) const
{
    auto it = m_scenes.find(identifier);
    // Calling an empty std::function would throw, so an empty factory counts as unknown.
    if (it == m_scenes.end() || !it->second)
        return nullptr;
    return it->second();
}

} // namespace vtt
