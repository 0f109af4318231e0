// The pick list's keys, as the kit's list and the program's main menu
// (the same list of the program's four entries) must both obey them: the
// entry the bar ends on after the keys.
#pragma once
#include <vector>

#include "screen/keys.h"

struct PickRule {
    const char* name;
    std::vector<int> keys;
    int bar;  // 0 to 3
};

inline const std::vector<PickRule>& pick_list_rules()
{
    static const std::vector<PickRule> rules = {
        {"no key", {}, 0},
        {"up on the first", {K_UP}, 0},
        {"left on the first", {K_LEFT}, 0},
        {"down", {K_DOWN}, 1},
        {"right", {K_RIGHT}, 1},
        {"down then up", {K_DOWN, K_DOWN, K_UP}, 1},
        {"down then left", {K_DOWN, K_LEFT}, 0},
        {"left and right", {K_RIGHT, K_RIGHT, K_LEFT}, 1},
        {"down on the last", {K_DOWN, K_DOWN, K_DOWN, K_DOWN}, 3},
        {"right on the last", {K_END, K_RIGHT}, 3},
        {"end", {K_END}, 3},
        {"home", {K_END, K_HOME}, 0},
        {"s", {'s'}, 2},
        {"S", {'S'}, 2},
        {"s twice", {'s', 's'}, 0},
        {"S then s", {'S', 's'}, 0},
        {"s then S", {'s', 'S'}, 0},
        {"s from the second", {K_DOWN, 's'}, 2},
        {"s from the last", {K_END, 's'}, 0},
        {"u", {'u'}, 1},
        {"U", {'U'}, 1},
        {"U on the second", {K_DOWN, 'U'}, 1},
        {"u on its own entry stays", {'u', 'u'}, 1},
        {"e", {'e'}, 3},
        {"E", {'E'}, 3},
        {"x", {'x', 'X'}, 0},
        {"digit", {'5'}, 0},
        {"space", {' '}, 0},
        {"tab", {K_TAB}, 0},
        {"backspace", {K_BACKSPACE}, 0},
        {"f1", {K_F1}, 0},
        {"keys no entry begins with", {'x', '7', ' ', K_TAB, K_F1, K_INS}, 0},
        {"page down", {K_PGDN}, 0},
        {"page up on the last", {K_END, K_PGUP}, 3},
        {"page down on the second", {K_DOWN, K_PGDN}, 1},
        {"page keys do nothing when all fits", {K_PGDN, K_DOWN, K_PGUP}, 1},
        {"insert and delete", {K_INS, K_DEL}, 0},
    };
    return rules;
}
