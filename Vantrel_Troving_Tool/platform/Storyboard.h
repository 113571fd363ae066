#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace vtt {

// A registry of scenes: named factories of window and view controllers,
// grouped by storyboard name. Each subsystem registers its scenes once at
// wiring (its registerScenes()); tests may replace a scene. Main thread only.
class Storyboard {
public:
    using Factory = std::function<std::unique_ptr<QObject>()>;

    // The storyboard of that name, or null when no scene was ever registered
    // under it.
    static Storyboard *named(const QString &name);
    // The storyboard of that name, created when missing.
    static Storyboard &registry(const QString &name);
    // Forgets the storyboard and its scenes (tests).
    static void remove(const QString &name);

    // Adds the scene, or replaces a scene of the same identifier.
    void registerScene(const QString &identifier, Factory factory);
    void removeScene(const QString &identifier);
    bool hasScene(const QString &identifier) const;

    // A new controller of the scene; null when the identifier is unknown.
    // A factory that throws passes the exception on.
    std::unique_ptr<QObject> instantiate(const QString &identifier) const;

    template <typename T>
    std::unique_ptr<T> instantiateAs(const QString &identifier) const
    {
        std::unique_ptr<QObject> object = instantiate(identifier);
        if (auto *typed = qobject_cast<T *>(object.get())) {
            object.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }

    QString name() const { return m_name; }

private:
    explicit Storyboard(QString name) : m_name(std::move(name)) {}
    QString m_name;
    std::map<QString, Factory> m_scenes;
};

} // namespace vtt
