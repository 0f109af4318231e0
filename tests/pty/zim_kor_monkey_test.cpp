// Random keys at the real zim_kor, a few hundred of them: letters, digits,
// control bytes, Enter, Backspace, Esc, the escape sequences of the
// cursor and function keys, and stray bytes that are no key at all. It
// must keep answering (a few Esc bring the menu back), never crash (the
// exit entry still ends it with status 0), and leave the user file as
// some series of level replaces would: the same length, only security
// fields changed, records of one level all given the same new one.
//
// The keys go in batches, each typed at a key wait; so the same seed meets
// the same screens every time. A failure names its seed; ZIM_MONKEY_SEED=n
// runs that seed alone, again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/pty/zim_kor_probe.h"
#include "userfile/user_record.h"

namespace {

constexpr int MONKEY_KEYS = 250;
// At most so many keys typed at once, so the keys typed ahead stay few
// and every key meets a screen soon.
constexpr int MAX_TYPED_AHEAD = 12;
// The deepest screen, the search's key box, takes three to leave: Esc
// ends the scan, a key closes "NOT FOUND!!"; a few more for good measure.
constexpr int RECOVERY_ESCS = 6;
constexpr long USERS = 40;

// The tty itself acts on some bytes: ^C, ^\ and ^Z send signals, ^S and
// ^Q stop and start the output. Those are left out; the signal tests
// cover the first three.
constexpr char SAFE_CONTROLS[] = "\x01\x02\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0e\x0f\x10\x12\x14\x15\x16"
                                 "\x17\x18\x19\x1d\x1e\x1f";

const char* const SEQUENCES[] = {
    "\033[A", "\033[B", "\033[C", "\033[D", "\033OA", "\033OB", "\033OC", "\033OD",   // arrows
    "\033[H", "\033[F", "\033OH", "\033OF", "\033[1~", "\033[4~", "\033[7~", "\033[8~",  // Home, End
    "\033[5~", "\033[6~", "\033[2~", "\033[3~",                                       // PgUp, PgDn, Ins, Del
    "\033OP", "\033OQ", "\033OR", "\033OS", "\033[15~", "\033[17~", "\033[18~",       // F1-F7
    "\033[19~", "\033[20~", "\033[21~", "\033[11~", "\033[[A", "\033[[E",              // F8-F10, other F-key forms
    "\033[1;2A", "\033[1;5C", "\033[99~", "\033OM",                                   // keys without a PC code
};

// Bytes that make no character: a lone continuation byte, a cut-off
// sequence, a byte never used in UTF-8; and two that do.
const char* const ODD_BYTES[] = {"\x80", "\xC3", "\xFF", "\xE2\x96", "\xC3\xA9", "\xE2\x96\x91"};

// Digits, signs and the menu's initials come often, so levels get typed
// and entries picked.
constexpr char FAVOURED[] = "0123456789-+ sSuUeE";

std::string random_key(std::mt19937& rng)
{
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const size_t kind = pick(100);
    if (kind < 30)
        return std::string(1, FAVOURED[pick(sizeof FAVOURED - 1)]);
    if (kind < 40)
        return std::string(1, static_cast<char>(0x20 + pick(0x5F)));  // any printable
    if (kind < 55)
        return KEY_ENTER;
    if (kind < 60)
        return pick(2) == 0 ? "\177" : "\b";
    if (kind < 68)
        return KEY_ESC;
    if (kind < 90)
        return SEQUENCES[pick(std::size(SEQUENCES))];
    if (kind < 95)
        return std::string(1, SAFE_CONTROLS[pick(sizeof SAFE_CONTROLS - 1)]);
    return ODD_BYTES[pick(std::size(ODD_BYTES))];
}

std::string printable(const std::string& keys)
{
    std::string out;
    for (const unsigned char c : keys) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

int16_t security_of(const std::string& bytes, size_t record)
{
    int16_t level;
    std::memcpy(&level, bytes.data() + record * RECORD_SIZE + offsetof(UserRecord, security), sizeof level);
    return level;
}

// "" when after holds what some series of replaces, each of one typed
// level (two characters: -9 to 99) by another, makes of before.
std::string replace_damage(const std::string& before, const std::string& after)
{
    if (after.size() != before.size())
        return "length " + std::to_string(after.size()) + ", was " + std::to_string(before.size());
    constexpr size_t SECURITY = offsetof(UserRecord, security);
    std::map<int16_t, int16_t> became;  // a level before -> what its records hold now
    for (size_t r = 0; r < before.size() / RECORD_SIZE; ++r) {
        const std::string where = "record " + std::to_string(r + 1) + ": ";
        const size_t at = r * RECORD_SIZE;
        if (before.compare(at, SECURITY, after, at, SECURITY) != 0 ||
            before.compare(at + SECURITY + 2, RECORD_SIZE - SECURITY - 2, after, at + SECURITY + 2,
                           RECORD_SIZE - SECURITY - 2) != 0)
            return where + "a byte outside the security level changed";
        const int16_t old_level = security_of(before, r), new_level = security_of(after, r);
        if (is_reserved_security(old_level) && new_level != old_level)
            return where + "a reserved level changed";
        if (old_level != new_level && (old_level < -9 || old_level > 99 || new_level < -9 || new_level > 99))
            return where + std::to_string(old_level) + " became " + std::to_string(new_level) +
                   ", not a typed level";
        if (!is_reserved_security(old_level)) {
            const auto [it, first] = became.emplace(old_level, new_level);
            if (!first && it->second != new_level)
                return where + "level " + std::to_string(old_level) + " became both " + std::to_string(it->second) +
                       " and " + std::to_string(new_level);
        }
    }
    return "";
}

std::vector<uint32_t> seeds()
{
    if (const char* replay = std::getenv("ZIM_MONKEY_SEED"))
        return {static_cast<uint32_t>(std::strtoul(replay, nullptr, 10))};
    return {1, 2, 3};
}

class ZimKorMonkey : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ZimKorMonkey, RandomKeysNeitherHangNorCrashNorDamageTheUserFile)
{
    const uint32_t seed = GetParam();
    TempDir dir;
    const std::string path = make_user_file(dir, USERS, seed);
    const std::string before = read_file(path);
    std::mt19937 rng(seed);
    std::string sent;  // every key, for the failure message
    int keys = 0;
    auto context = [&] {
        const std::string tail = sent.size() > 300 ? sent.substr(sent.size() - 300) : sent;
        return "seed " + std::to_string(seed) + " (ZIM_MONKEY_SEED=" + std::to_string(seed) +
               " sends its keys again), last keys: " + printable(tail);
    };
    auto expect_clean_end = [&](PtySession& s, const PtyExit& end) {
        EXPECT_TRUE(end.exited && end.code == 0 && end.signo == 0)
            << "status " << end.code << " signal " << end.signo << "; " << context() << "\n" << s.screen_text();
        EXPECT_TRUE(s.terminal_normal()) << context();
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"USERS.DAT"}) << context();
    };

    std::unique_ptr<PtySession> s;
    int runs = 0;
    auto start = [&] {
        s = std::make_unique<PtySession>(zim_kor_in(dir, {"USERS.DAT"}));
        ++runs;
        return s->wait_until([&] { return menu_shown(*s); });
    };
    // The exit entry may come up among the keys: that run must have ended
    // as the exit entry ends it, and a new one takes over.
    auto ended_and_restarted = [&] {
        const PtyExit end = s->wait_exit(0);
        if (!end.exited)
            return false;
        expect_clean_end(*s, end);
        EXPECT_TRUE(start()) << context() << "\n" << s->screen_text();
        return true;
    };

    // Comes to rest at a key wait, or ends; false if neither happens.
    auto settle = [&](PtySession& run) { return run.wait_for_key_wait() || run.wait_exit().exited; };

    ASSERT_TRUE(start()) << s->screen_text();
    ASSERT_TRUE(settle(*s)) << s->screen_text();
    std::uniform_int_distribution<int> ahead(1, MAX_TYPED_AHEAD);
    while (keys < MONKEY_KEYS) {
        std::string batch;
        for (int n = ahead(rng); n > 0 && keys < MONKEY_KEYS; --n, ++keys)
            batch += random_key(rng);
        sent += batch;
        s->send(batch);
        ASSERT_TRUE(settle(*s)) << "it never came to rest; " << context() << "\n" << s->screen_text();
        if (ended_and_restarted()) {
            if (::testing::Test::HasFailure())
                return;
            ASSERT_TRUE(settle(*s)) << s->screen_text();
        }
    }

    // Still answering: a few Esc get the menu back.
    bool back = false;
    for (int i = 0; i <= RECOVERY_ESCS && !back; ++i) {
        if (i > 0) {
            s->send(KEY_ESC);
            sent += KEY_ESC;
        }
        ASSERT_TRUE(settle(*s)) << "it never came to rest; " << context() << "\n" << s->screen_text();
        back = ended_and_restarted() || menu_shown(*s);
    }
    ASSERT_TRUE(back) << "no menu after " << RECOVERY_ESCS << " Esc; " << context() << "\n" << s->screen_text();

    s->send(std::string(KEY_END) + KEY_ENTER);
    expect_clean_end(*s, s->wait_exit());
    EXPECT_EQ(replace_damage(before, read_file(path)), "") << context();
    RecordProperty("keys", keys);
    RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZimKorMonkey, ::testing::ValuesIn(seeds()));

}  // namespace
