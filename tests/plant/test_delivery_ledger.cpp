// The publisher's books without a broker: sequences of logging, publishing,
// acknowledgements, lost connections and restarts, with what goes out next
// and what counts as delivered after each step.
#include "support/date_time.h"
#include "plant/delivery_ledger.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <variant>

namespace {
using namespace andon;

// Entries are named by their number in the station's log, 1 the oldest; 0
// is "none".
struct Log {
    // Used directly as an index into logs_; the cases use stations 1 to 3.
    int station;
    // Listed oldest first; each value in turn becomes the newest entry of the log.
    std::vector<int> minutes; // one entry each; equal minutes share a millisecond
};
// Publishes what is due for the station, message ids counting from 1 per
// connection as the library does; expects `entries` to go out. With `limit`,
// the connection gives way after that many.
struct Publish {
    int station;
    std::vector<int> entries;
    // -1 publishes everything due. A value of 0 or more stops after that many, so limit 1 with
    // entries 1, 2 and 3 due publishes only entry 1.
    int limit = -1;
};
struct Ack {
    // The message id, as counted by nextMid_ on the current connection.
    int mid;
    // What acknowledged() is expected to return; false for an id the ledger does not own.
    bool ours = true;
};
// Also restarts the message ids at 1, as a new connection would.
struct Cut {};     // the connection is lost
// Keeps only the delivered stamps, as if read back from the disk.
struct Restart {}; // a new ledger from the stamps on the disk
struct SwitchedOff {
    // Station passed to skipInactive() together with its own log.
    int station;
};
using Action = std::variant<Log, Publish, Ack, Cut, Restart, SwitchedOff>;

struct Step {
    Action action;
    // Entry numbers as entryOf() gives them, with 0 for no stamp.
    std::array<int, 3> delivered; // stations 1..3, after the step
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Totals read once after the last step, from eventsPublished() and eventsAcknowledged().
    int64_t published;
    int64_t acknowledged;
};

// Holds the logs, one ledger and the next message id; each case gets a fresh Rig, so cases share
// no state.
class Rig {
public:
    void run(const Case& c)
    {
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            SCOPED_TRACE("step " + std::to_string(n + 1));
            std::visit([this](const auto& a) { apply(a); }, c.steps[n].action);
            // delivered() is indexed by station number, while the expected array holds stations 1
            // to 3 at indices 0 to 2.
            for (int s = 1; s <= 3; ++s)
                EXPECT_EQ(entryOf(s, ledger_.delivered()[static_cast<size_t>(s)]),
                          c.steps[n].delivered[static_cast<size_t>(s - 1)])
                    << "station " << s;
        }
        EXPECT_EQ(ledger_.eventsPublished(), c.published);
        EXPECT_EQ(ledger_.eventsAcknowledged(), c.acknowledged);
    }

private:
    void apply(const Log& a)
    {
        EventList& log = logs_[static_cast<size_t>(a.station)];
        for (int m : a.minutes) {
            // Shifts the fixed-size log one place toward the end, dropping its last entry, then
            // writes the new entry at index 0, so index 0 holds the newest entry. memmove is
            // needed because the ranges overlap.
            std::memmove(&log.entries[1], &log.entries[0], sizeof(EventEntry) * (kEvents - 1));
            log.entries[0] = EventEntry{};
            // Only the minute varies, so equal minutes give equal times; the ledger must still
            // tell such entries apart, as the one-millisecond case checks.
            log.entries[0].time = encodeDateTime(2026, 12, 13, 8, m, 0);
            log.entries[0].kind = EventKind::Andon;
        }
    }
    void apply(const Publish& a)
    {
        std::vector<int> out;
        for (const PendingEvent& p : ledger_.due(a.station, logs_[static_cast<size_t>(a.station)])) {
            // Checked before publishing, so exactly limit entries go out.
            if (a.limit >= 0 && static_cast<int>(out.size()) == a.limit)
                break;
            // Message ids count up across publishes and restart at 1 on Cut and Restart, so after
            // a Cut, Ack{1} names the first entry of the new pass.
            ledger_.published(a.station, p.stamp, nextMid_++);
            out.push_back(entryOf(a.station, p.stamp));
        }
        EXPECT_EQ(out, a.entries);
    }
    void apply(const Ack& a) { EXPECT_EQ(ledger_.acknowledged(a.mid), a.ours); }
    void apply(const Cut&)
    {
        ledger_.connectionLost();
        nextMid_ = 1;
    }
    void apply(const Restart&)
    {
        // The new ledger starts from the delivered stamps alone, so its counters restart too: the
        // restart case expects 3 published and 3 acknowledged, counted from the restart on.
        ledger_ = DeliveryLedger(ledger_.delivered());
        nextMid_ = 1;
    }
    void apply(const SwitchedOff& a) { ledger_.skipInactive(a.station, logs_[static_cast<size_t>(a.station)]); }

    // The number of the entry a stamp names, from the station's log.
    int entryOf(int station, EventStamp stamp) const
    {
        // An empty stamp means nothing delivered, shown as 0.
        if (stamp == EventStamp{})
            return 0;
        // eventsAfter with an empty stamp lists the whole log, oldest first, so position i+1 is
        // the number the cases use; after Log{1, {1, 2, 3}}, the entry at minute 2 is number 2.
        const std::vector<PendingEvent> all = eventsAfter(logs_[static_cast<size_t>(station)], {});
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].stamp == stamp)
                return static_cast<int>(i) + 1;
        // A stamp that matches no entry fails the test and yields -1, which matches no expected
        // value.
        ADD_FAILURE() << "a stamp of no entry";
        return -1;
    }

    PerStation<EventList> logs_{};
    DeliveryLedger ledger_;
    int nextMid_ = 1;
};

TEST(DeliveryLedger, OnlyAcknowledgedEntriesCountAndEverythingElseGoesOutAgain)
{
    // Out of order, traced: after entries 1 to 3 are published, Ack{3} leaves the stamp at 0,
    // Ack{1} moves it to 1, and Ack{2} fills the gap, so it jumps to 3.
    const Case cases[] = {
        {"acknowledged in order",
         {{Log{1, {1, 2, 3}}, {0, 0, 0}},
          {Publish{1, {1, 2, 3}}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{2}, {2, 0, 0}},
          {Ack{3}, {3, 0, 0}},
          {Publish{1, {}}, {3, 0, 0}}},
         3,
         3},
        {"acknowledged out of order: the stamp moves only over an unbroken run",
         {{Log{1, {1, 2, 3}}, {0, 0, 0}},
          {Publish{1, {1, 2, 3}}, {0, 0, 0}},
          {Ack{3}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{2}, {3, 0, 0}}},
         3,
         3},
        {"three entries in one millisecond keep their places",
         {{Log{1, {5, 5, 5}}, {0, 0, 0}},
          {Publish{1, {1, 2, 3}}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{2}, {2, 0, 0}},
          {Cut{}, {2, 0, 0}},
          {Publish{1, {3}}, {2, 0, 0}},
          {Ack{1}, {3, 0, 0}}},
         4,
         3},
        {"a lost connection sends again from the first unacknowledged entry",
         {{Log{1, {1, 2, 3, 4}}, {0, 0, 0}},
          {Publish{1, {1, 2, 3, 4}}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{3}, {1, 0, 0}},
          {Cut{}, {1, 0, 0}},
          {Publish{1, {2, 3, 4}}, {1, 0, 0}},
          {Ack{1}, {2, 0, 0}},
          {Ack{2}, {3, 0, 0}},
          {Ack{3}, {4, 0, 0}}},
         7,
         4},
        {"a connection lost twice before anything is acknowledged",
         {{Log{2, {1, 2}}, {0, 0, 0}},
          {Publish{2, {1, 2}}, {0, 0, 0}},
          {Cut{}, {0, 0, 0}},
          {Publish{2, {1, 2}}, {0, 0, 0}},
          {Cut{}, {0, 0, 0}},
          {Publish{2, {1, 2}}, {0, 0, 0}},
          {Ack{2}, {0, 0, 0}},
          {Ack{1}, {0, 2, 0}}},
         6,
         2},
        {"a restart resumes after what was acknowledged, not after what was sent",
         {{Log{1, {1, 2, 3}}, {0, 0, 0}},
          {Publish{1, {1, 2, 3}}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Restart{}, {1, 0, 0}},
          {Log{1, {4}}, {1, 0, 0}},
          {Publish{1, {2, 3, 4}}, {1, 0, 0}},
          {Ack{1}, {2, 0, 0}},
          {Ack{2}, {3, 0, 0}},
          {Ack{3}, {4, 0, 0}}},
         3,
         3}, // counted since the restart
        {"stations are independent, and an acknowledgement moves only its own",
         {{Log{1, {1, 2}}, {0, 0, 0}},
          {Log{3, {1, 2}}, {0, 0, 0}},
          {Publish{1, {1, 2}}, {0, 0, 0}},
          {Publish{3, {1, 2}}, {0, 0, 0}},
          {Ack{4}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{3}, {1, 0, 2}},
          {Cut{}, {1, 0, 2}},
          {Publish{1, {2}}, {1, 0, 2}},
          {Publish{3, {}}, {1, 0, 2}}},
         5,
         3},
        {"entries logged while others are in flight follow them",
         {{Log{1, {1, 2}}, {0, 0, 0}},
          {Publish{1, {1, 2}}, {0, 0, 0}},
          {Log{1, {3}}, {0, 0, 0}},
          {Publish{1, {3}}, {0, 0, 0}},
          {Ack{3}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{2}, {3, 0, 0}}},
         3,
         3},
        {"a connection giving way mid-burst keeps the rest for the next pass",
         {{Log{2, {1, 2, 3}}, {0, 0, 0}},
          {Publish{2, {1}, 1}, {0, 0, 0}},
          {Publish{2, {2, 3}}, {0, 0, 0}},
          {Ack{1}, {0, 1, 0}}},
         3,
         1},
        {"a state's, the link's or the status' acknowledgement moves nothing",
         {{Log{1, {1}}, {0, 0, 0}},
          {Publish{1, {1}}, {0, 0, 0}},
          {Ack{7, false}, {0, 0, 0}},
          {Ack{1}, {1, 0, 0}},
          {Ack{1, false}, {1, 0, 0}}},
         1,
         1},
        {"a switched-off station's log is passed over once nothing of it is in flight",
         {{Log{2, {1, 2}}, {0, 0, 0}},
          {Publish{2, {1, 2}}, {0, 0, 0}},
          {Log{2, {3}}, {0, 0, 0}},
          {SwitchedOff{2}, {0, 0, 0}},
          {Ack{1}, {0, 1, 0}},
          {Ack{2}, {0, 2, 0}},
          {SwitchedOff{2}, {0, 3, 0}},
          {Log{2, {4}}, {0, 3, 0}},
          {Publish{2, {4}}, {0, 3, 0}},
          {Restart{}, {0, 3, 0}},
          {Publish{2, {4}}, {0, 3, 0}}},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig().run(c);
    }
}

TEST(DeliveryLedger, TheStampsToSaveAreThoseChangedSinceTheLastSave)
{
    PerStation<EventList> logs{};
    logs[1].entries[0].time = encodeDateTime(2026, 12, 13, 8, 1, 0);
    logs[1].entries[0].kind = EventKind::Andon;
    DeliveryLedger ledger;
    // A fresh ledger has nothing to save.
    EXPECT_FALSE(ledger.unsaved());
    const PendingEvent p = ledger.due(1, logs[1]).at(0);
    ledger.published(1, p.stamp, 1);
    EXPECT_FALSE(ledger.unsaved()) << "sent is not delivered";
    EXPECT_TRUE(ledger.anyInFlight());
    ledger.acknowledged(1);
    EXPECT_FALSE(ledger.anyInFlight());
    // The acknowledgement moved station 1's stamp, which makes it unsaved.
    EXPECT_TRUE(ledger.unsaved());
    ledger.markSaved();
    EXPECT_FALSE(ledger.unsaved());
    // Station 2 has nothing in flight, so skipInactive() moves its stamp, and unsaved() reports
    // that.
    ledger.skipInactive(2, logs[1]);
    EXPECT_TRUE(ledger.unsaved()) << "a switched-off station's stamp moves too";
}

// When a retained topic goes out again: each step offers a key and a text at
// a time and expects what is published (empty: nothing).
TEST(RetainedTopic, ChangesGoOutAtOnceFiguresAtTheRefreshAndAllAfterAReconnect)
{
    constexpr int64_t kRefreshMs = 1000;
    struct Offer {
        const char* key;
        const char* payload;
        int64_t atMs;
        // Passed to next() as its final argument: the last word, published only when its text
        // differs.
        bool final;
        // An empty string means next() is expected to publish nothing.
        const char* expected;
        bool textMade; // whether the text had to be made
    };
    struct TopicCase {
        const char* name;
        std::vector<Offer> offers;
        // When true, forget() is called before the last offer, as on a new session.
        bool reconnectBeforeLast = false;
    };
    // Refresh counting, traced: publications at 0 and 1000 ms; the offer at 1500 ms is only 500 ms
    // after the last one, so nothing goes out and the text is not made.
    const TopicCase cases[] = {
        {"the first time", {{"k1", "a", 0, false, "a", true}}},
        {"the same key before the refresh: the text is not even made",
         {{"k1", "a", 0, false, "a", true}, {"k1", "b", 999, false, "", false}}},
        {"the refresh with the same text", {{"k1", "a", 0, false, "a", true}, {"k1", "a", 1000, false, "", true}}},
        {"the refresh with new figures", {{"k1", "a", 0, false, "a", true}, {"k1", "b", 1000, false, "b", true}}},
        {"the refresh counts from the last publication",
         {{"k1", "a", 0, false, "a", true}, {"k1", "b", 1000, false, "b", true}, {"k1", "c", 1500, false, "", false}}},
        {"a new key at once, even with the same text",
         {{"k1", "a", 0, false, "a", true}, {"k2", "a", 10, false, "a", true}}},
        {"the last word: new figures go out, the same text does not",
         {{"k1", "a", 0, false, "a", true}, {"k1", "b", 10, true, "b", true}, {"k1", "b", 20, true, "", true}}},
        {"a new session publishes everything again",
         {{"k1", "a", 0, false, "a", true}, {"k1", "a", 10, false, "a", true}},
         true},
    };
    for (const TopicCase& c : cases) {
        SCOPED_TRACE(c.name);
        RetainedTopic topic;
        for (std::size_t n = 0; n < c.offers.size(); ++n) {
            const Offer& o = c.offers[n];
            SCOPED_TRACE("offer " + std::to_string(n + 1));
            if (c.reconnectBeforeLast && n + 1 == c.offers.size())
                topic.forget();
            // Set by the text maker, to check whether next() called it.
            bool made = false;
            const std::optional<QByteArray> out = topic.next(
                // clang-format off
                o.key, [&] { made = true; return QByteArray(o.payload); }, o.atMs, kRefreshMs, o.final);
            // clang-format on
            EXPECT_EQ(out.value_or(QByteArray()), QByteArray(o.expected));
            EXPECT_EQ(made, o.textMade);
            // The publication is recorded only when next() returned text, as a real publisher
            // would; later offers are timed from it.
            if (out)
                topic.published(o.key, *out, o.atMs);
        }
    }
}

TEST(RetainedTopic, ARemovalGoesOnceUntilTheTopicIsBackOrTheSessionIsNew)
{
    RetainedTopic topic;
    const auto text = [] { return QByteArray("a"); };
    // A new topic owes a removal.
    EXPECT_TRUE(topic.removalDue());
    topic.removed();
    EXPECT_FALSE(topic.removalDue());
    // After forget() the removal is due again.
    topic.forget();
    EXPECT_TRUE(topic.removalDue()) << "the broker may have lost the removal";
    topic.removed();
    // Back: published again at once, whatever was published before.
    topic.published("k", "a", 0);
    topic.removed();
    // After a removal the same key and text go out at once, though only 10 ms have passed.
    EXPECT_EQ(topic.next("k", text, 10, 1000, false), QByteArray("a"));
    topic.published("k", "a", 10);
    // Publishing again makes the removal due once more.
    EXPECT_TRUE(topic.removalDue());
}

} // namespace
