// A scenario over the scripted console written as keys and the screens
// they lead to, each screen named where it is expected:
//
//   Transcript t;
//   t.type(script_text("smith")).then("the prompt, before its Enter", [](const ScreenShot& s) { ... });
//   t.type({K_ENTER}).then("the first match", [](const ScreenShot& s) { ... });
//   script_keys(t.keys());
//   search_users(SearchBy::name);
//   t.check();
//
// A checkpoint holds at the key wait that comes once the keys typed before
// it have all been read: the screen the program shows when it asks for the
// next key.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scripted/scripted_console.h"

class Transcript {
public:
    Transcript& type(const std::vector<int>& keys)
    {
        keys_.insert(keys_.end(), keys.begin(), keys.end());
        return *this;
    }

    Transcript& then(std::string checkpoint, std::function<void(const ScreenShot&)> expect)
    {
        points_.push_back({std::move(checkpoint), keys_.size(), std::move(expect)});
        return *this;
    }

    const std::vector<int>& keys() const { return keys_; }

    // Every checkpoint's expectations, on the screen of its key wait.
    void check() const
    {
        const std::vector<ScreenShot>& screens = script_key_wait_screens();
        for (const Point& p : points_) {
            SCOPED_TRACE(p.name);
            if (p.wait >= screens.size()) {
                ADD_FAILURE() << "no key wait came after the keys before \"" << p.name << "\"";
                continue;
            }
            p.expect(screens[p.wait]);
        }
    }

private:
    struct Point {
        std::string name;
        size_t wait;  // the key wait's index: the keys typed before it
        std::function<void(const ScreenShot&)> expect;
    };
    std::vector<int> keys_;
    std::vector<Point> points_;
};
