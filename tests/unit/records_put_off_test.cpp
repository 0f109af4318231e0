// The replace puts off drawing records that leave no trace on the form,
// and takes the stretches between frames through the block pass. Held
// against a run that reads and draws every record the moment it passes: at
// every point where the grid can be seen (each frame shown, pause, key wait
// and the end), the two must be cell for cell the same, with the same
// beeps, the same file and the same counts.
#include <cstring>
#include <random>

#include "tests/unit/record_by_record_scan.h"
#include "tests/unit/records_fixture.h"

using namespace records_test;

namespace {

std::vector<ScreenShot> seen;  // the grid at every point it was seen

// Whole records in one block the user file is read in.
constexpr long PER_BLOCK = static_cast<long>(FILE_BUFFER_SIZE / RECORD_SIZE);

void see()
{
    ScreenShot shot;
    std::memcpy(shot.cells, screen_grid, sizeof shot.cells);
    seen.push_back(shot);
}

struct Outcome {
    std::vector<ScreenShot> seen;
    std::vector<ScriptEvent> events;
    std::string file;
    long teller, changed;
};

// Random users: plain ones, ones whose text fields hold any byte at all or
// enough line feeds to scroll the form, the two reserved levels, dates of every width, and long runs of the
// searched level.
std::vector<UserRecord> random_users(long count, uint32_t seed, int16_t level)
{
    std::mt19937 random(seed);
    auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::vector<UserRecord> users;
    long run_left = 0;
    while (static_cast<long>(users.size()) < count) {
        UserRecord u = user("USER " + std::to_string(users.size()), static_cast<int16_t>(below(40)));
        auto scramble = [&](char* field, size_t size, unsigned per_mille) {
            for (size_t i = 0; i < size; ++i)
                if (below(1000) < per_mille)
                    field[i] = static_cast<char>(below(256));
        };
        // Bytes that move the cursor or beep, thick enough to scroll the form.
        auto controls = [&](char* field, size_t size) {
            constexpr char CONTROLS[] = {7, 8, 9, 10, 13, 10, 10};
            for (size_t i = 0; i < size; ++i)
                if (below(3) == 0)
                    field[i] = CONTROLS[below(sizeof CONTROLS)];
        };
        const unsigned kind = below(100);
        if (kind < 3) {  // any byte, control bytes included
            scramble(u.username, sizeof u.username, 300);
            scramble(u.city_state, sizeof u.city_state, 300);
            scramble(u.last_on, sizeof u.last_on, 300);
        } else if (kind < 4) {
            controls(u.username, sizeof u.username);
            controls(u.city_state, sizeof u.city_state);
        } else if (kind < 6) {
            u.security = below(2) == 0 ? SECURITY_RESERVED_A : SECURITY_RESERVED_B;
        } else if (kind < 8) {
            for (int8_t& part : u.last_dir)
                part = static_cast<int8_t>(below(256));
        } else if (kind < 20) {
            u.security = static_cast<int16_t>(below(65536));
            u.times_on = static_cast<int16_t>(below(65536));
            u.downloads = static_cast<int16_t>(below(65536));
        }
        if (run_left == 0 && below(500) == 0)
            run_left = 200 + below(3000);
        if (run_left > 0) {
            --run_left;
            if (!is_reserved_security(u.security))
                u.security = level;
        }
        users.push_back(u);
    }
    return users;
}

struct Case {
    const char* what;
    long users;
    uint32_t seed;
    int frame_every;  // frame points per frame shown
    bool batch;
};

class PutOff : public RecordScreens {
protected:
    Outcome run(const Case& c, const std::vector<UserRecord>& users, bool every_record)
    {
        program_reset();
        script_reset();
        seen.clear();
        script_frame_every(c.frame_every);
        script_on_frame(see);
        script_on_pause(see);
        script_on_key_wait(see);
        open_user_file(users);
        record = 0;
        if (c.batch) {
            batch_run = 1;
            search_security = 10;
            replace_security = 11;
        } else {
            script_keys(typed("10") + typed("11"));
        }
        search_replace(test_options, narrowing, scan_hooks(every_record));
        see();  // the end of the run, before the caller's closes
        reset_test_userfile();
        return Outcome{seen, script_events(), file_bytes(), teller, changed};
    }

    RecordFilter narrowing;  // none unless a test narrows the replace
};

std::string differing_cells(const ScreenShot& a, const ScreenShot& b)
{
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c)
            if (!(a.cells[r][c] == b.cells[r][c]) && out.size() < 200)
                out += " (" + std::to_string(r) + "," + std::to_string(c) + ")";
    return out;
}

// Every grid seen, event, byte and count of the two runs alike; the beeps
// of the reference.
long expect_same(const Outcome& built, const Outcome& eager)
{
    EXPECT_EQ(built.seen.size(), eager.seen.size());
    for (size_t i = 0; i < eager.seen.size() && i < built.seen.size(); ++i)
        if (std::memcmp(built.seen[i].cells, eager.seen[i].cells, sizeof eager.seen[i].cells) != 0) {
            ADD_FAILURE() << "seen " << i << " of " << eager.seen.size() << ":"
                          << differing_cells(built.seen[i], eager.seen[i]);
            break;
        }
    EXPECT_EQ(built.events.size(), eager.events.size());
    long beeps = 0;
    for (size_t i = 0; i < eager.events.size() && i < built.events.size(); ++i) {
        EXPECT_EQ(built.events[i].kind, eager.events[i].kind) << "event " << i;
        EXPECT_EQ(built.events[i].at_ms, eager.events[i].at_ms) << "event " << i;
        EXPECT_EQ(built.events[i].depth, eager.events[i].depth) << "event " << i;
        beeps += eager.events[i].kind == ScriptEventKind::Beep ? 1 : 0;
    }
    EXPECT_EQ(built.file, eager.file);
    EXPECT_EQ(built.teller, eager.teller);
    EXPECT_EQ(built.changed, eager.changed);
    return beeps;
}

TEST_F(PutOff, EverySeenGridBeepAndByteAsWhenEveryRecordIsDrawn)
{
    const Case cases[] = {
        {"a frame at every record", 2000, 1, 1, true},
        {"sparse frames", 6000, 2, 37, true},
        {"counts past 10,000", 15000, 3, 1000, true},
        {"a frame only at the end", 3000, 4, 1000000, true},
        {"asked for at the prompts", 4000, 5, 53, false},
        {"frames in three blocks and across their boundaries", 3 * PER_BLOCK + 77, 6, 8191, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<UserRecord> users = random_users(c.users, c.seed, 10);
        const Outcome eager = run(c, users, true);
        const Outcome built = run(c, users, false);
        const long beeps = expect_same(built, eager);

        // The cases reach what they are about.
        EXPECT_GT(beeps, 0);
        EXPECT_EQ(eager.file.size(), users.size() * RECORD_SIZE);
        if (c.users > 10000) {
            EXPECT_GT(eager.teller, 10000);
            EXPECT_GT(eager.changed, 10000);
        }
    }
}

}  // namespace

namespace {

// Narrowed, the records left out are passed over as reserved ones, in the
// put-off drawing and the block pass as in the record by record one: the
// same grids, counters and bytes, and only the records that pass changed.
TEST_F(PutOff, ANarrowedReplaceShowsAndCountsOnlyTheRecordsThatPass)
{
    std::string fault;
    ASSERT_TRUE(parse_record_list("5-300,777,1500-2600,4000-4500,8000-8400,16300-16500,24000-99999", narrowing.records, fault));
    narrowing.records_typed = "5-300,777,1500-2600,4000-4500,8000-8400,16300-16500,24000-99999";
    const Case cases[] = {
        {"a frame at every record", 5000, 7, 1, true},
        {"sparse frames", 6000, 8, 37, true},
        {"frames in three blocks and across their boundaries", 3 * PER_BLOCK + 77, 9, 8191, true},
    };
    for (const char* name : {static_cast<const char*>(nullptr), "user 1"}) {
        narrowing.name_text = narrowing.name_typed = name;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (name != nullptr ? ", by name too" : ""));
            const std::vector<UserRecord> users = random_users(c.users, c.seed, 10);
            const Outcome eager = run(c, users, true);
            const Outcome built = run(c, users, false);
            expect_same(built, eager);

            std::vector<UserRecord> expected = users;
            long compared = 0;
            for (size_t i = 0; i < users.size(); ++i) {
                if (is_reserved_security(users[i].security) || !passes(narrowing, users[i], i + 1))
                    continue;
                ++compared;
                if (users[i].security == 10)
                    expected[i].security = 11;
            }
            EXPECT_EQ(eager.teller, compared);
            EXPECT_GT(compared, 0);
            EXPECT_LT(compared, c.users / 2);
            EXPECT_TRUE(eager.file == bytes_of(expected));
        }
    }
}

}  // namespace
