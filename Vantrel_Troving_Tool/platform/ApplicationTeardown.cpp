#include "platform/ApplicationTeardown.h"

#include <QCoreApplication>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace vtt::ApplicationTeardown {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<Token, std::function<void()>> ends;
    Token next = 1;
};

Registry &registry()
{
    static auto *instance = new Registry; // used at exit, never destroyed
    return *instance;
}

std::atomic<bool> g_begun{false};

void runEnds()
{
    g_begun.store(true);
    Registry &r = registry();
    for (;;) {
        std::function<void()> end;
        {
            std::lock_guard lock(r.mutex);
            if (r.ends.empty())
                return;
            auto last = std::prev(r.ends.end());
            end = std::move(last->second);
            r.ends.erase(last);
        }
        end(); // outside the lock: an end may register or remove others
    }
}

} // namespace

Token add(std::function<void()> end)
{
    Registry &r = registry();
    Token token;
    {
        std::lock_guard lock(r.mutex);
        token = r.next++;
        r.ends.emplace(token, std::move(end));
    }
    // To the front of Qt's post routines (they run newest first).
    qRemovePostRoutine(runEnds);
    qAddPostRoutine(runEnds);
    return token;
}

void remove(Token token)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.ends.erase(token);
}

bool hasBegun()
{
    return g_begun.load();
}

} // namespace vtt::ApplicationTeardown
