/*
 * Lends out gear windows and takes them back: take() prefers a pooled window and builds one
 * through the type's maker otherwise, push() strips and pools a returned one, and refill() tops
 * the pool up to the targets.
 */
#include "workspace/WindowCache.h"

#include "workspace/GearWindow.h"

const QColor WindowCache::kBuildColor = QColor(0x50, 0x50, 0x50);

WindowCache::WindowCache(WindowManager* windowManager)
    : windowManager_(windowManager)
    , targets_{{GEARTYPE_PLAYER, 4}, {GEARTYPE_MIXER, 1}, {GEARTYPE_BROWSER, 1}, {GEARTYPE_EFFECTS, 4}}
{}

WindowCache::~WindowCache()
{
    qDeleteAll(std::exchange(pool_, {}));
}

void WindowCache::setWindowMaker(GearType type, GearWindowMaker maker)
{
    if (maker)
        makers_.insert(type, std::move(maker));
    else
        makers_.remove(type);
}

GearWindow* WindowCache::take(int gearType)
{
    for (qsizetype i = 0; i < pool_.size(); ++i) {
        if (pool_.at(i)->gearType() == gearType)
            return pool_.takeAt(i);
    }
    return createWindow(gearType);
}

GearWindow* WindowCache::createWindow(int gearType)
{
    const auto found = makers_.constFind(gearType);
    if (found == makers_.constEnd())
        return nullptr;
    return (*found)(windowManager_, kBuildColor);
}

void WindowCache::push(GearWindow* window)
{
    if (window == nullptr)
        return;
    if (window->gearType() == GEARTYPE_EFFECTS) {
        delete window;
        return;
    }
    // A second entry for the same window would let it be taken twice and deleted twice by the
    // destructor.
    if (pool_.contains(window))
        return;
    // The item first: hiding the window must not mark the item of the layout it leaves as hidden.
    window->setLayoutItem(nullptr);
    window->setVisible(false);
    pool_.append(window);
}

void WindowCache::refill()
{
    // Starts from the targets and subtracts what is pooled: 3 pooled players leave 4 - 3 = 1 to
    // build, while 5 leave -1 and the loop below builds none.
    QMap<int, int> missing = targets_;
    for (const GearWindow* window : std::as_const(pool_)) {
        auto found = missing.find(window->gearType());
        // A type without a target starts below zero, so none is built for it.
        if (found == missing.end())
            missing.insert(window->gearType(), -1);
        else
            --found.value();
    }
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        for (int i = 0; i < it.value(); ++i) {
            GearWindow* window = createWindow(it.key());
            if (window == nullptr)
                break;
            window->setVisible(false);
            pool_.append(window);
        }
    }
}
